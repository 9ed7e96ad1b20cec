// Windows: libmosquitto is cross-built without TLS, since Debian has no
// OpenSSL for mingw-w64 to build it with.
#include "keeper/mqtt/mqtt_tls.h"

namespace keeper {

std::string MqttTlsUnavailable() {
  return "MQTT over TLS (mqtts://, --mqtt-tls) is not supported in the Windows build; use mqtt://";
}

const char* MqttUsageSynopsis() {
  return "                         [--mqtt URL [--mqtt-password-file FILE]\n";
}

const char* MqttUsageOptions() {
  return "  --mqtt mqtt://[USER@]HOST[:PORT]\n"
         "                       report to Home Assistant through this MQTT broker\n"
         "                       (plain MQTT, without TLS; port 1883)\n"
         "  --mqtt-password-file FILE  the broker's password: the file's first line\n";
}

}  // namespace keeper
