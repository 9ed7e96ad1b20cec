// Whether this build's libmosquitto speaks TLS to a broker.
#pragma once

#include <string>

namespace keeper {

// Why this build cannot reach a broker over TLS, in one line; "" when it can.
std::string MqttTlsUnavailable();

// The usage text's words on the broker's URL and TLS, as this build takes them:
// the synopsis's first MQTT line, then the lines on --mqtt to --mqtt-tls.
const char* MqttUsageSynopsis();
const char* MqttUsageOptions();

}  // namespace keeper
