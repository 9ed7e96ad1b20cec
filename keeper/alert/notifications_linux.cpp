// Desktop notifications through org.freedesktop.Notifications on the session
// bus, with sd-bus: no helper program is spawned.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "keeper/alert/desktop_notifier.h"

namespace keeper {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kObjectPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kNotifyMethod[] = "Notify";
// app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
constexpr char kNotifySignature[] = "susssasa{sv}i";
constexpr char kAppName[] = "dosebridge-keeper";
constexpr char kStartIcon[] = "dialog-warning";
constexpr char kEndIcon[] = "dialog-information";
constexpr char kUrgencyHint[] = "urgency";
constexpr std::uint8_t kUrgencyNormal = 1;
constexpr std::uint8_t kUrgencyCritical = 2;
constexpr std::int32_t kServerDecidesExpiry = -1;
constexpr std::uint32_t kNoneReplaced = 0;
// A poll waits for the call: a stuck notification service must not hold it long.
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusHandle = std::unique_ptr<sd_bus, BusUnref>;
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* get() { return &error_; }
  std::string Text(int code) const {
    if (error_.message) return error_.message;
    return std::strerror(-code);
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

void SayOnce(bool* said, const std::string& line) {
  if (*said) return;
  *said = true;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

struct DesktopNotifier::Connection {
  BusHandle bus;
  bool said = false;  // a failure was told already
  // The server's id of each serial's last notification, which the next replaces.
  std::map<std::string, std::uint32_t> shown;

  // The session bus, or none (told once).
  void Connect() {
    sd_bus* opened = nullptr;
    const int code = sd_bus_open_user(&opened);
    if (code < 0) {
      SayOnce(&said, std::string("no session bus (") + std::strerror(-code) +
                         "): alerts go without desktop notifications");
      return;
    }
    bus.reset(opened);
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);
  }
};

DesktopNotifier::DesktopNotifier() : connection_(std::make_unique<Connection>()) {
  connection_->Connect();
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const AlertNotice& notice) {
  const auto Replaced = [this](const std::string& serial) {
    const auto found = connection_->shown.find(serial);
    return found == connection_->shown.end() ? kNoneReplaced : found->second;
  };
  if (!connection_->bus) connection_->Connect();
  if (!connection_->bus) return;
  BusError error;
  sd_bus_message* reply = nullptr;
  const int code = sd_bus_call_method(
      connection_->bus.get(), kService, kObjectPath, kInterface, kNotifyMethod, error.get(), &reply,
      kNotifySignature, kAppName, Replaced(notice.serial), notice.started ? kStartIcon : kEndIcon,
      notice.summary.c_str(), notice.body.c_str(), 0, 1, kUrgencyHint, "y",
      notice.started ? kUrgencyCritical : kUrgencyNormal, kServerDecidesExpiry);
  const MessageHandle owned(reply);
  std::uint32_t id = kNoneReplaced;
  if (code >= 0 && sd_bus_message_read(reply, "u", &id) >= 0) {
    connection_->shown[notice.serial] = id;
  }
  if (code < 0) {
    SayOnce(&connection_->said, "desktop notifications fail (" + error.Text(code) +
                                    "): alerts go on in the log and the metrics");
    // The bus may have gone with the session: connect afresh next time.
    if (!sd_bus_is_open(connection_->bus.get())) connection_->bus.reset();
  }
}

}  // namespace keeper
