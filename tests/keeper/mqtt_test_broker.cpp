/*
 * TestBroker's constructor writes a mosquitto config for a loopback listener, with an optional
 * password file and optional TLS certificates made by openssl. Start runs the broker as a child
 * process and polls its port, and Stop or the destructor ends it. TestSubscriber connects a
 * libmosquitto client, subscribes to "#" once connected, and runs the network loop on its own
 * thread. Its callbacks append to heard_ under mutex_ and notify arrived_, and every wait blocks
 * on arrived_ for at most kMessageLimit. A broker must be started before a subscriber is made, or
 * the subscriber's constructor throws.
 */
#include "tests/keeper/mqtt_test_broker.h"

#include <mosquitto.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/raw_socket.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kBrokerStartLimit = 10s;
constexpr auto kMessageLimit = 30s;
constexpr int kKeepAliveSeconds = 60;
// QoS 1 is used for both subscribing and publishing, so a message may arrive more than once and be
// counted twice.
constexpr int kQos = 1;

bool Accepts(unsigned short port) {
  return raw::Connect({"127.0.0.1", std::to_string(port)}).is_open();
}

}  // namespace

TestBroker::TestBroker(const std::string& dir, unsigned short port,
                       const std::map<std::string, std::string>& users, bool tls)
    : dir_(dir), config_(dir + "/mosquitto.conf"), port_(port) {
  // Run as root, mosquitto would switch to its own user and lose our files.
  const passwd* me = getpwuid(geteuid());
  // log_dest stderr lets a failed start report the broker's own output. The user falls back to
  // "root" when the effective uid has no passwd entry.
  std::string config = "listener " + std::to_string(port) + " 127.0.0.1\n" +
                       "persistence false\nlog_dest stderr\nuser " +
                       std::string(me ? me->pw_name : "root") + "\n";
  if (users.empty()) {
    config += "allow_anonymous true\n";
  } else {
    const std::string passwords = dir + "/passwords";
    // An empty file is created first so that each `mosquitto_passwd -b` run adds one user to it.
    // The first run that fails throws.
    WriteFile(passwords, "");
    for (const auto& [user, password] : users) {
      ChildProcess maker(MOSQUITTO_PASSWD_BINARY, {"-b", passwords, user, password});
      if (maker.WaitForExit() != 0) throw std::runtime_error("mosquitto_passwd failed");
    }
    config += "allow_anonymous false\npassword_file " + passwords + "\n";
  }
  if (tls) {
    // The certificates must exist before the config names them. ca_file() refers to the ca.pem
    // made here.
    MakeCertificates();
    config += "cafile " + ca_file() + "\ncertfile " + dir + "/server.pem\nkeyfile " + dir +
              "/server.key\n";
  }
  WriteFile(config_, config);
}

void TestBroker::MakeCertificates() {
  const std::string d = dir_ + "/";
  // Both name forms: clients check an address against either.
  WriteFile(d + "server.ext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\n");
  // The steps must run in order, since each reads what the previous one wrote. First a one-day
  // self-signed CA is made. Then a server key and signing request. Finally the server certificate,
  // signed by that CA, with the names from server.ext.
  const std::vector<std::vector<std::string>> steps{
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "1", "-subj", "/CN=keeper test CA"},
      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d + "server.key", "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
       "-CAcreateserial", "-out", d + "server.pem", "-days", "1", "-extfile", d + "server.ext"}};
  for (const std::vector<std::string>& step : steps) {
    ChildProcess openssl(OPENSSL_BINARY, step);
    if (openssl.WaitForExit() != 0) throw std::runtime_error("openssl failed: " + openssl.Stderr());
  }
}

TestBroker::~TestBroker() {
  Stop();
}

void TestBroker::Start() {
  process_ =
      std::make_unique<ChildProcess>(MOSQUITTO_BINARY, std::vector<std::string>{"-c", config_});
  // The wait also ends if the broker exits, so a bad config fails at once instead of after 10 s.
  // The wait's result does not say which case happened, hence the second check.
  support::WaitUntil([&] { return Accepts(port_) || !process_->Running(); }, kBrokerStartLimit);
  if (!Accepts(port_)) throw std::runtime_error("mosquitto did not start: " + process_->Stderr());
}

void TestBroker::Stop() {
  // SIGTERM is sent only when a broker is running. Calling Stop again, or before Start, just
  // leaves process_ empty.
  if (process_) process_->Stop(SIGTERM);
  process_.reset();
}

TestSubscriber::TestSubscriber(unsigned short port, const std::string& user,
                               const std::string& password, const std::string& ca_file) {
  // The destructor does not run when a constructor throws. So the catch calls Release itself, to
  // pair this init with its cleanup.
  mosquitto_lib_init();
  try {
    Connect(port, user, password, ca_file);
  } catch (...) {
    Release();
    throw;
  }
}

void TestSubscriber::Connect(unsigned short port, const std::string& user,
                             const std::string& password, const std::string& ca_file) {
  // There is no client id, and the session is clean. `this` comes back to every callback as
  // `self`.
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) throw std::runtime_error("the test client cannot be made");
  if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  if (!ca_file.empty()) {
    mosquitto_tls_set(client_, ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int code) {
    // This runs on every successful connect, so a reconnect subscribes again.
    if (code == 0) mosquitto_subscribe(client, nullptr, "#", kQos);
    (void)self;
  });
  mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
    auto* me = static_cast<TestSubscriber*>(self);
    std::lock_guard<std::mutex> lock(me->mutex_);
    // Connect waits on this flag. Messages published before the subscription is acknowledged may
    // not be heard.
    me->subscribed_ = true;
    me->arrived_.notify_all();
  });
  mosquitto_message_callback_set(
      client_, [](mosquitto*, void* self, const mosquitto_message* message) {
        // An empty message may have a null payload. Its length is used only when the pointer is
        // set.
        const char* bytes = static_cast<const char*>(message->payload);
        static_cast<TestSubscriber*>(self)->Heard(
            {message->topic, std::string(bytes, bytes ? message->payloadlen : 0), message->retain});
      });
  // The callbacks run on the thread that loop_start creates, which is why every access to heard_
  // and subscribed_ takes mutex_.
  if (mosquitto_connect(client_, "127.0.0.1", port, kKeepAliveSeconds) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the test client cannot connect");
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, kMessageLimit, [this] { return subscribed_; })) {
    throw std::runtime_error("the test client could not subscribe");
  }
}

TestSubscriber::~TestSubscriber() {
  Release();
}

void TestSubscriber::Release() {
  if (client_) {
    mosquitto_disconnect(client_);
    // Disconnecting first lets this non-forced stop return, because the loop thread ends with the
    // connection.
    mosquitto_loop_stop(client_, false);  // the loop ends with the connection
    mosquitto_destroy(client_);
    client_ = nullptr;
  }
  // This runs even when no client was made, matching the init in the constructor.
  mosquitto_lib_cleanup();
}

void TestSubscriber::Heard(HeardMessage message) {
  std::lock_guard<std::mutex> lock(mutex_);
  heard_.push_back(std::move(message));
  arrived_.notify_all();
}

HeardMessage TestSubscriber::WaitFor(const std::string& topic, const std::string& payload) {
  HeardMessage found;
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, kMessageLimit, [&] {
    // The search runs newest first, so the latest match wins. An empty payload matches any
    // message. If the wait times out, `found` keeps an empty topic.
    for (auto m = heard_.rbegin(); m != heard_.rend(); ++m) {
      if (m->topic == topic && (payload.empty() || m->payload == payload)) {
        found = *m;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool TestSubscriber::WaitForCount(const std::string& topic, std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, kMessageLimit, [&] {
    std::size_t seen = 0;
    // Every arrival on the topic counts, duplicates included.
    for (const HeardMessage& m : heard_) seen += m.topic == topic;
    return seen >= count;
  });
}

bool TestSubscriber::Sync() {
  // Each call uses a new topic, so an earlier sync's echo cannot satisfy this one. The subscriber
  // hears its own message through "#".
  const std::string topic = "test/sync/" + std::to_string(++syncs_);
  Publish(topic, "sync");
  return WaitFor(topic).topic == topic;
}

// The matches are copied under the lock, so the caller gets a snapshot that the loop thread cannot
// change.
std::vector<HeardMessage> TestSubscriber::HeardOn(const std::string& topic) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HeardMessage> found;
  for (const HeardMessage& m : heard_) {
    if (m.topic == topic) found.push_back(m);
  }
  return found;
}

void TestSubscriber::Publish(const std::string& topic, const std::string& payload) {
  // The publish is not retained, and its result is ignored.
  mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                    payload.data(), kQos, false);
}

}  // namespace keeper_test
