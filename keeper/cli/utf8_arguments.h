// The command line's arguments (after the program's name) as UTF-8, whatever
// the platform's own encoding of them.
#pragma once

#include <string>
#include <vector>

namespace keeper {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace keeper
