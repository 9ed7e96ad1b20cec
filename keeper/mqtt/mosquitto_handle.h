// RAII for libmosquitto: the library's set-up and one client handle.
#pragma once

#include <memory>

struct mosquitto;

namespace keeper {

// Holds libmosquitto set up while any instance lives.
class MosquittoLibrary {
 public:
  MosquittoLibrary();
  ~MosquittoLibrary();
  MosquittoLibrary(const MosquittoLibrary&) = delete;
  MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

struct MosquittoDeleter {
  void operator()(mosquitto* handle) const;
};

// A client with a random id and a clean session; `context` reaches its callbacks.
// Throws std::runtime_error when the library cannot make one.
class MosquittoHandle {
 public:
  explicit MosquittoHandle(void* context);
  mosquitto* get() const { return handle_.get(); }

 private:
  MosquittoLibrary library_;  // set up before the handle, torn down after it
  std::unique_ptr<mosquitto, MosquittoDeleter> handle_;
};

}  // namespace keeper
