/*
 * Tests ReadWebFile, which maps a request path onto a file under a web folder and returns its
 * content and content type, or nothing. Each case builds a folder next to a file outside it, then
 * checks that only plain, visible files inside the folder are served.
 */
#include "keeper/serve/static_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

TEST(StaticFilesTest, ServesFilesInsideTheFolderOnly) {
  const support::TempDir temp;
  const std::string dir = temp.path();
  std::filesystem::create_directories(dir + "/web/vendor");
  std::ofstream(dir + "/web/index.html") << "<p>page</p>";
  std::ofstream(dir + "/web/vendor/lib.js") << "var x;";
  std::ofstream(dir + "/web/.hidden.js") << "secret";
  std::ofstream(dir + "/secret.txt") << "secret";
  const std::string web = dir + "/web";

  const auto index = ReadWebFile(web, "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content, "<p>page</p>");
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  const auto script = ReadWebFile(web, "/vendor/lib.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  // Each path tries a way out of the folder or onto something that is not a file to serve: parent
  // steps, a dot-file, a directory with and without its slash, a doubled slash, a percent-encoded
  // parent, no leading slash, and an empty path.
  for (const char* path :
       {"/missing.html", "/../secret.txt", "/vendor/../../secret.txt", "/.hidden.js", "/vendor",
        "/vendor/", "//etc/passwd", "/%2e%2e/secret.txt", "relative.html", ""}) {
    EXPECT_FALSE(ReadWebFile(web, path)) << path;
  }
  // An empty folder name serves nothing, not even the index.
  EXPECT_FALSE(ReadWebFile("", "/"));
}

TEST(StaticFilesTest, FaviconIcoIsTheSvgIcon) {
  const support::TempDir temp;
  const std::string web = temp.path();
  std::ofstream(web + "/favicon.svg") << "<svg/>";

  // A request for the .ico name is answered from favicon.svg, with the SVG content type.
  const auto icon = ReadWebFile(web, "/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->content, "<svg/>");
  EXPECT_EQ(icon->content_type, "image/svg+xml");
  EXPECT_FALSE(ReadWebFile(web + "/missing", "/favicon.ico"));
}

}  // namespace
}  // namespace keeper
