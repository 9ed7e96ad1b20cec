/*
 * Counts the users of libmosquitto's process-wide set-up under a mutex, so the library is
 * initialised before the first client is made and cleaned up only after the last client is
 * destroyed.
 */
#include "keeper/mqtt/mosquitto_handle.h"

#include <mosquitto.h>

#include <mutex>
#include <stdexcept>

namespace keeper {
namespace {

// mosquitto_lib_init and _cleanup are process-wide: count the users.
std::mutex library_mutex;
int library_users = 0;

}  // namespace

MosquittoLibrary::MosquittoLibrary() {
  std::lock_guard<std::mutex> lock(library_mutex);
  // Post-increment means only the user that finds the count at zero initialises: two handles take
  // it 0→1 (init), then 1→2 (nothing).
  if (library_users++ == 0) mosquitto_lib_init();
}

MosquittoLibrary::~MosquittoLibrary() {
  std::lock_guard<std::mutex> lock(library_mutex);
  if (--library_users == 0) mosquitto_lib_cleanup();
}

void MosquittoDeleter::operator()(mosquitto* handle) const {
  mosquitto_destroy(handle);
}

MosquittoHandle::MosquittoHandle(void* context)
    : handle_(mosquitto_new(nullptr, /*clean_session=*/true, context)) {
  if (!handle_) throw std::runtime_error("cannot make an MQTT client");
}

}  // namespace keeper
