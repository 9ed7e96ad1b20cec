// Debian's libmosquitto is built with OpenSSL.
#include "keeper/mqtt/mqtt_tls.h"

namespace keeper {

std::string MqttTlsUnavailable() {
  return "";
}

// Unlike the Windows text, this synopsis offers --mqtt-tls.
const char* MqttUsageSynopsis() {
  return "                         [--mqtt URL [--mqtt-password-file FILE] [--mqtt-tls CAFILE]\n";
}

// The ports named in the help text match kMqttPort and kMqttTlsPort.
const char* MqttUsageOptions() {
  return "  --mqtt mqtt://[USER@]HOST[:PORT]\n"
         "                       report to Home Assistant through this MQTT broker\n"
         "                       (mqtts:// for TLS; port 1883, or 8883 with TLS)\n"
         "  --mqtt-password-file FILE  the broker's password: the file's first line\n"
         "  --mqtt-tls CAFILE    TLS, trusting the certificate authorities in CAFILE\n";
}

}  // namespace keeper
