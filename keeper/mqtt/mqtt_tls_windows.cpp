// Windows: libmosquitto is cross-built without TLS, since Debian has no
// OpenSSL for mingw-w64 to build it with.
#include "keeper/mqtt/mqtt_tls.h"

namespace keeper {

std::string MqttTlsUnavailable() {
  return "MQTT over TLS (mqtts://, --mqtt-tls) is not supported in the Windows build; use mqtt://";
}

}  // namespace keeper
