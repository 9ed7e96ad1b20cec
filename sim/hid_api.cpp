// The four hidapi entry points, answered by the simulated device.
#include <hidapi.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "device/export.h"
#include "sim/device_model.h"
#include "sim/protocol_numbers.h"

namespace {

using sim::Model;
using sim::TheModel;

// Sleeps for the scripted per-transfer time, outside the lock.
void Pause(const Model& model) {
  // Relaxed order is enough because the delay guards no other data. Sleeping before the lock is
  // taken keeps other threads from spinning on it during the pause.
  const long long micros = model.delay_us.load(std::memory_order_relaxed);
  if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

// The caller holds the lock. A handle missing from the open set, whether closed already or never
// returned by hid_open, is counted as stale and the call fails.
bool IsOpen(Model& model, hid_device* device) {
  if (model.open.count(device)) return true;
  ++model.stale_calls;
  model.Record("stale");
  return false;
}

// Copies a report's first `length` bytes. A whole report, the usual case, is
// copied at its constant size: two moves that later reads of the copy can take
// straight from the store buffer, where a copy of variable length is a loop of
// pieces that those reads stall on.
void CopyReport(unsigned char* to, const unsigned char* from, size_t length) {
  if (length == sim::kReportSize) {
    std::memcpy(to, from, sim::kReportSize);
  } else {
    std::memcpy(to, from, length);
  }
}

// Gives two lower-case digits per byte, high nibble first, so 0x0a becomes "0a".
std::string Hex(const unsigned char* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

}  // namespace

extern "C" {

// The script is checked at every open, so a rewritten file takes effect at the next session.
// open_calls also counts opens that throw or find no device, and any serial-number filter finds no
// device.
DOSEBRIDGE_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                                       const wchar_t* serial_number) {
  sim::ReloadConfigIfChanged();
  Model& model = TheModel();
  std::lock_guard<sim::SpinLock> lock(model.mutex);
  ++model.open_calls;
  if (model.throw_on_open) {
    model.Record("open throw");
    throw std::bad_alloc();
  }
  if (!model.present || vendor_id != sim::kVendorId || product_id != sim::kProductId ||
      serial_number) {
    model.Record("open none");
    return nullptr;
  }
  auto* device = new hid_device_{model.next_serial++};
  model.open.insert(device);
  model.max_open = std::max(model.max_open, static_cast<int>(model.open.size()));
  model.Record("open %zu", model.open.size());
  return device;
}

DOSEBRIDGE_EXPORT int hid_send_feature_report(hid_device* device, const unsigned char* data,
                                              size_t length) {
  Model& model = TheModel();
  Pause(model);
  std::lock_guard<sim::SpinLock> lock(model.mutex);
  if (!IsOpen(model, device)) return -1;
  sim::Report request{};
  // Longer writes are cut to one report for matching and answering, but the history keeps every
  // byte the host passed.
  CopyReport(request.data(), data, std::min(length, request.size()));
  const sim::Fault* fault = model.FindFault(sim::Transfer::kSend, request.data());
  const int result = fault ? fault->result : static_cast<int>(length);
  // last_sent is set even when the send fails, so fetch faults match what the host tried to send.
  model.last_sent = request;
  model.has_sent = true;
  if (model.keep_history) {
    model.sent.push_back(sim::SentRequest{std::vector<std::uint8_t>(data, data + length), result});
  }
  if (model.record) model.Record("send %s %d", Hex(data, length).c_str(), result);
  // A result of zero or less leaves the previous request current, so the next fetch answers that
  // one.
  if (result <= 0) return result;  // nothing reached the device
  model.current_request = request;
  model.has_request = true;
  // An erase that reaches the device clears every entry.
  if (request[sim::kCommandByte] == sim::kEraseCommand) model.entries = {};
  return result;
}

DOSEBRIDGE_EXPORT int hid_get_feature_report(hid_device* device, unsigned char* data,
                                             size_t length) {
  Model& model = TheModel();
  Pause(model);
  std::lock_guard<sim::SpinLock> lock(model.mutex);
  if (!IsOpen(model, device)) return -1;
  // The check for a zeroed buffer runs before anything is written into it.
  if (model.keep_history)
    model.fetch_zeroed.push_back(
        std::all_of(data, data + length, [](unsigned char b) { return b == 0; }));
  // Fetch faults match only a request sent in this session. A matching fault returns its result
  // and leaves the buffer untouched.
  const sim::Fault* fault =
      model.has_sent ? model.FindFault(sim::Transfer::kFetch, model.last_sent.data()) : nullptr;
  if (fault) {
    model.Record("fetch %d", fault->result);
    return fault->result;
  }
  static const sim::Report kNoRequest{};
  // With no delivered request the host gets zeros. A 64-byte buffer receives only kReportSize
  // bytes, and that count is returned.
  const sim::Report& answer =
      model.has_request ? model.AnswerFor(model.current_request) : kNoRequest;
  const size_t delivered = std::min(length, answer.size());
  CopyReport(data, answer.data(), delivered);
  if (model.record) model.Record("fetch %zu", delivered);
  return static_cast<int>(delivered);
}

DOSEBRIDGE_EXPORT void hid_close(hid_device* device) {
  Model& model = TheModel();
  std::lock_guard<sim::SpinLock> lock(model.mutex);
  if (!IsOpen(model, device)) return;
  model.open.erase(device);
  delete device;
  // Forgetting both requests means a new session starts with nothing to answer and no fetch fault
  // left over from an old request. The trail logs how many handles remain, so the last close reads
  // close 0.
  model.has_request = false;
  model.has_sent = false;
  model.Record("close %zu", model.open.size());
}

}  // extern "C"
