// A thread, a mutex and a counting semaphore, thin over the standard library.
//
// Mutex is recursive (the thread holding it may lock it again, as the component and
// property-set helpers need when a handler calls back into its object) and satisfies the
// standard Lockable requirements, so std::lock_guard and std::unique_lock work with it.
// Semaphore counts available units: acquire() blocks until one is there, release() adds
// units and wakes waiters. Thread runs one body on a new thread; terminate() only asks the
// body to stop (it sees the request through its stop token or isTerminateRequested() and
// returns on its own), and the destructor asks and then joins, so a Thread never outlives
// the object that owns it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <thread>

#include "platform/RuntimeExport.h"

namespace si {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  [[nodiscard]] bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// On std::counting_semaphore; the count must stay within kMaxCount.
class SI_RUNTIME_API Semaphore {
 public:
  static constexpr std::ptrdiff_t kMaxCount = std::numeric_limits<std::int32_t>::max();
  explicit Semaphore(std::uint32_t initial = 0) : s_(static_cast<std::ptrdiff_t>(initial)) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void acquire();
  // Takes a unit when one is available now.
  [[nodiscard]] bool tryAcquire();
  // Waits at most `timeout` for a unit.
  [[nodiscard]] bool tryAcquireFor(std::chrono::milliseconds timeout);
  void release(std::uint32_t units = 1);

 private:
  std::counting_semaphore<kMaxCount> s_;
};

class SI_RUNTIME_API Thread {
 public:
  using Body = std::function<void(std::stop_token)>;

  Thread() = default;
  ~Thread();  // requests termination and joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread. False when this Thread is still running an earlier body
  // (join it first) or `body` is empty. Errors of the system (no thread could be made) pass
  // through as std::system_error. An exception escaping the body ends the process, as with
  // any std::thread.
  [[nodiscard]] bool create(Body body);
  // Waits until the body has returned; immediate when nothing runs.
  void join();
  // Asks the body to stop; it is not interrupted.
  void terminate() noexcept;
  [[nodiscard]] bool isRunning() const noexcept { return thread_.joinable(); }
  [[nodiscard]] bool isTerminateRequested() const noexcept { return thread_.get_stop_token().stop_requested(); }

 private:
  std::jthread thread_;
};

}  // namespace si
