/*
 * Finds the viewer's file that a request path names under the web folder and reads it whole, along
 * with its content type. The path is mapped first ("/" to index.html, /favicon.ico to the SVG
 * icon). Then every segment must be plain, the last extension must be in the table, and the file
 * must be a regular file of at most kMaxWebFileBytes. Any refusal along the way yields nullopt,
 * which is never an error.
 */
#include "keeper/serve/static_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace keeper {
namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// The suffix compared is taken from the last dot of the path, so "uPlot.min.js" matches ".js"; a
// suffix not listed here refuses the file.
constexpr ContentType kContentTypes[] = {{".html", "text/html; charset=utf-8"},
                                         {".js", "text/javascript; charset=utf-8"},
                                         {".mjs", "text/javascript; charset=utf-8"},
                                         {".css", "text/css; charset=utf-8"},
                                         {".png", "image/png"},
                                         {".svg", "image/svg+xml"},
                                         {".ico", "image/x-icon"},
                                         {".json", "application/json"},
                                         {".txt", "text/plain; charset=utf-8"}};

// Browsers and feed readers ask for /favicon.ico unaided; the viewer's icon is an SVG.
constexpr std::string_view kFaviconPath = "/favicon.ico";
constexpr std::string_view kFaviconFile = "favicon.svg";

// Letters, digits, "-", "_" and inner dots: no "..", no hidden files, no escapes.
bool IsPlainSegment(std::string_view segment) {
  // A leading dot refuses "." and "..", so no segment can climb out of the folder, and it also
  // refuses hidden files.
  if (segment.empty() || segment.front() == '.') return false;
  for (char c : segment) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::optional<WebFile> ReadWebFile(const std::string& web_dir, std::string_view path) {
  if (web_dir.empty() || path.empty() || path.front() != '/') return std::nullopt;
  std::string relative = path == "/"            ? "index.html"
                         : path == kFaviconPath ? std::string(kFaviconFile)
                                                : std::string(path.substr(1));
  // For "vendor/uPlot.min.js" this checks "vendor", then "uPlot.min.js". With npos the length is
  // huge, so substr takes the rest. An empty segment from "//" or a trailing "/" fails.
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    if (!IsPlainSegment(std::string_view(relative).substr(start, slash - start))) {
      return std::nullopt;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const std::size_t dot = relative.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view type;
  for (const ContentType& known : kContentTypes) {
    if (std::string_view(relative).substr(dot) == known.extension) type = known.type;
  }
  if (type.empty()) return std::nullopt;
  // UTF-8 on every platform: the folder may hold any letters.
  const std::filesystem::path full =
      std::filesystem::u8path(web_dir) / std::filesystem::u8path(relative);
  std::error_code error;
  // The error code is tested after both calls, so a failure of either refuses the file.
  if (!std::filesystem::is_regular_file(full, error) ||
      std::filesystem::file_size(full, error) > kMaxWebFileBytes || error) {
    return std::nullopt;
  }
  std::ifstream in(full, std::ios::binary);
  if (!in) return std::nullopt;
  // Read in binary so that images reach the client byte for byte.
  WebFile file{std::string(std::istreambuf_iterator<char>(in), {}), std::string(type)};
  return file;
}

}  // namespace keeper
