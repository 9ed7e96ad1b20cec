// Debian's libmosquitto is built with OpenSSL.
#include "keeper/mqtt/mqtt_tls.h"

namespace keeper {

std::string MqttTlsUnavailable() {
  return "";
}

}  // namespace keeper
