// This computer's name, as the network knows it.
#pragma once

#include <string>

namespace keeper {

// Empty when the system does not say.
std::string HostName();

}  // namespace keeper
