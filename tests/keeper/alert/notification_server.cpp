/*
 * Runs a dbus-daemon on a socket in a temporary folder, plus a recording notification service on
 * that bus. The server's constructor connects, registers the Notify method, takes the service's
 * well-known name and starts a thread that processes messages until the destructor sets the stop
 * flag. Each Notify call is parsed into a NotifyCall and appended under the mutex. The call is
 * answered with its position, counted from 1, as the notification id. WaitForCalls blocks on the
 * condition variable until enough calls have come or a limit passes.
 */
#include "tests/keeper/alert/notification_server.h"

#include <signal.h>

#include <stdexcept>

#include "tests/support/wait_until.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

// These limits keep a broken bus or notifier from hanging a test.
constexpr auto kStartLimit = 10s;
constexpr auto kCallLimit = 10s;
// How often the serving thread looks at its stop flag.
constexpr std::uint64_t kWaitMicroseconds = 50'000;

// sd-bus functions return a negative errno on failure; this turns that into an exception, so a
// half-built server fails the test at once.
void Check(int code, const char* what) {
  if (code < 0) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(code));
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  daemon_ = std::make_unique<ChildProcess>(
      "/usr/bin/dbus-daemon",
      std::vector<std::string>{"--session", "--nofork",
                               "--address=unix:path=" + dir_.path() + "/bus", "--print-address=1"});
  // The daemon prints its address once it listens.
  const bool started = support::WaitUntil(
      [&] { return !daemon_->Running() || daemon_->Stdout().find('\n') != std::string::npos; },
      kStartLimit);
  const std::string out = daemon_->Stdout();
  // The wait ends when the line arrives or when the daemon exits, so the line is checked again
  // here.
  if (started && out.find('\n') != std::string::npos) {
    address_ = out.substr(0, out.find('\n'));
    return;
  }
  // The daemon's stderr goes into the message to show why it did not start.
  throw std::runtime_error("dbus-daemon did not start: " + daemon_->Stderr());
}

PrivateSessionBus::~PrivateSessionBus() {
  daemon_->Stop(SIGTERM);
}

NotificationServer::NotificationServer(const std::string& address) {
  Check(sd_bus_new(&bus_), "sd_bus_new");
  Check(sd_bus_set_address(bus_, address.c_str()), "sd_bus_set_address");
  Check(sd_bus_set_bus_client(bus_, 1), "sd_bus_set_bus_client");
  Check(sd_bus_start(bus_), "sd_bus_start");
  // The signature is that of the desktop notification Notify method: app name, replaced id, icon,
  // summary, body, actions, hints and timeout, returning the new id.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServer::OnNotify,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  Check(sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", vtable, this),
        "sd_bus_add_object_vtable");
  // The name is taken only once the object is registered, so calls that arrive find the method
  // there.
  Check(sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0), "sd_bus_request_name");
  // The thread starts last, once every member it touches is set up.
  thread_ = std::thread([this] { Serve(); });
}

NotificationServer::~NotificationServer() {
  // The serving thread sees the flag within kWaitMicroseconds, because each of its waits ends by
  // then. The bus is closed only after the join, once the thread has stopped using it.
  stopping_ = true;
  thread_.join();
  sd_bus_slot_unref(slot_);
  sd_bus_flush_close_unref(bus_);
}

void NotificationServer::Serve() {
  while (!stopping_) {
    const int processed = sd_bus_process(bus_, nullptr);
    // A failing bus ends the serving thread; later calls to WaitForCalls then return after their
    // limit.
    if (processed < 0) return;
    // It waits only when nothing was processed, so queued messages are handled back to back.
    if (processed == 0) sd_bus_wait(bus_, kWaitMicroseconds);
  }
}

int NotificationServer::OnNotify(sd_bus_message* message, void* self, sd_bus_error*) {
  auto* server = static_cast<NotificationServer*>(self);
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  std::uint32_t replaces = 0;
  NotifyCall call;
  // The string pointers point into the message; they are copied into call's std::string fields
  // before the message goes.
  int code = sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body);
  if (code < 0) return code;
  call.app_name = app;
  call.replaces_id = replaces;
  call.icon = icon;
  call.summary = summary;
  call.body = body;
  // Actions are skipped. The hints are walked only to find urgency, which comes as a byte inside a
  // variant.
  if ((code = sd_bus_message_skip(message, "as")) < 0) return code;
  if ((code = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0) return code;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    if ((code = sd_bus_message_read(message, "s", &key)) < 0) return code;
    if (std::string(key) == "urgency") {
      std::uint8_t urgency = 0;
      if ((code = sd_bus_message_read(message, "v", "y", &urgency)) < 0) return code;
      call.urgency = urgency;
    } else if ((code = sd_bus_message_skip(message, "v")) < 0) {
      return code;
    }
    sd_bus_message_exit_container(message);
  }
  // Closes the hints array, then reads the timeout so the whole signature is consumed before
  // replying.
  sd_bus_message_exit_container(message);
  std::int32_t expire = 0;
  if ((code = sd_bus_message_read(message, "i", &expire)) < 0) return code;
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(server->mutex_);
    server->calls_.push_back(call);
    // The id is the count of calls so far, so ids run 1, 2, 3 in the order received.
    id = static_cast<std::uint32_t>(server->calls_.size());
  }
  server->changed_.notify_all();
  return sd_bus_reply_method_return(message, "u", id);
}

std::vector<NotifyCall> NotificationServer::WaitForCalls(std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  // If the limit passes first, it returns whatever arrived, and the caller's size check reports
  // the shortfall.
  changed_.wait_for(lock, kCallLimit, [&] { return calls_.size() >= count; });
  return calls_;
}

std::vector<NotifyCall> NotificationServer::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

}  // namespace keeper_test
