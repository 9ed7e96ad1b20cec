// POSIX: the arguments are bytes, taken as they come.
#include "keeper/cli/utf8_arguments.h"

namespace keeper {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace keeper
