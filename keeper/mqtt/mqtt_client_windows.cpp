// Windows: the build has no libmosquitto, so the MQTT client cannot be made;
// --mqtt gets a clear error at start instead of a keeper that never connects.
#include <stdexcept>

#include "keeper/mqtt/mosquitto_handle.h"
#include "keeper/mqtt/mqtt_connection.h"

namespace keeper {

MosquittoLibrary::MosquittoLibrary() = default;
MosquittoLibrary::~MosquittoLibrary() = default;

void MosquittoDeleter::operator()(mosquitto*) const {}

MosquittoHandle::MosquittoHandle(void*) {
  throw std::runtime_error("Home Assistant over MQTT (--mqtt) is not part of the Windows build");
}

MqttConnection::MqttConnection(const MqttTarget& target, const MqttMessage&, Handlers handlers)
    : target_(target), handlers_(std::move(handlers)), handle_(this) {}

MqttConnection::~MqttConnection() = default;

void MqttConnection::Start() {}

void MqttConnection::Stop(const MqttMessage&) {}

bool MqttConnection::Publish(const MqttMessage&, bool) {
  return false;
}

bool MqttConnection::Subscribe(const std::string&) {
  return false;
}

}  // namespace keeper
