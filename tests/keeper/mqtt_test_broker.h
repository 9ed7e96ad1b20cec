// A real MQTT broker (Debian's mosquitto) on a loopback port, and a client
// that records what it hears, for end-to-end tests of the keeper's MQTT side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/keeper/keeper_harness.h"

struct mosquitto;

namespace keeper_test {

// mosquitto on 127.0.0.1:port once started; with users, only they may connect.
class TestBroker {
 public:
  // `tls`: the broker speaks TLS only, with a certificate for 127.0.0.1 from a
  // certificate authority of its own (ca_file()).
  TestBroker(const std::string& dir, unsigned short port,
             const std::map<std::string, std::string>& users = {}, bool tls = false);
  ~TestBroker();  // stops it
  // Starts the broker and waits until it accepts connections.
  void Start();
  void Stop();
  unsigned short port() const { return port_; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }

 private:
  void MakeCertificates();

  std::string dir_;
  std::string config_;
  unsigned short port_;
  std::unique_ptr<ChildProcess> process_;
};

struct HeardMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

// A client subscribed to every topic, from its connect on.
class TestSubscriber {
 public:
  // `ca_file` non-empty: over TLS, trusting that certificate authority.
  TestSubscriber(unsigned short port, const std::string& user = "",
                 const std::string& password = "", const std::string& ca_file = "");
  ~TestSubscriber();
  TestSubscriber(const TestSubscriber&) = delete;
  TestSubscriber& operator=(const TestSubscriber&) = delete;

  // Waits until a message on `topic` arrives (with `payload`, when given);
  // the newest such message, or an empty topic on time-out.
  HeardMessage WaitFor(const std::string& topic, const std::string& payload = "");
  // Waits until `count` messages on `topic` have arrived.
  bool WaitForCount(const std::string& topic, std::size_t count);
  // Waits until everything the broker sent before now has arrived: a message
  // of our own, sent after them, has come back.
  bool Sync();
  // The messages on `topic` heard so far, oldest first.
  std::vector<HeardMessage> HeardOn(const std::string& topic);
  void Publish(const std::string& topic, const std::string& payload);

 private:
  void Connect(unsigned short port, const std::string& user, const std::string& password,
               const std::string& ca_file);
  // Ends the connection and its loop and frees the client: also after a failed construction.
  void Release();
  void Heard(HeardMessage message);

  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HeardMessage> heard_;
  bool subscribed_ = false;
  int syncs_ = 0;
};

}  // namespace keeper_test
