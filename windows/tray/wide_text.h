// UTF-8 to the UTF-16 that Windows' wide functions take.
#pragma once

#include <string>
#include <string_view>

namespace tray {

std::wstring Widen(std::string_view utf8);

}  // namespace tray
