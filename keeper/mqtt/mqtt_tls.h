// Whether this build's libmosquitto speaks TLS to a broker.
#pragma once

#include <string>

namespace keeper {

// Why this build cannot reach a broker over TLS, in one line; "" when it can.
std::string MqttTlsUnavailable();

}  // namespace keeper
