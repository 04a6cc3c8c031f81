/*
 * Forwards to the standard semaphore and jthread, with joinable() deciding whether a body can be
 * started, stopped or waited for.
 */
#include "platform/Thread.h"

#include <utility>

namespace si {

void Semaphore::acquire() { s_.acquire(); }

bool Semaphore::tryAcquire() { return s_.try_acquire(); }

bool Semaphore::tryAcquireFor(std::chrono::milliseconds timeout) { return s_.try_acquire_for(timeout); }

void Semaphore::release(std::uint32_t units) {
  if (units != 0) s_.release(static_cast<std::ptrdiff_t>(units));
}

Thread::~Thread() {
  terminate();
  join();
}

bool Thread::create(Body body) {
  // A body that has returned still blocks a new one until join() is called.
  if (thread_.joinable() || !body) return false;
  thread_ = std::jthread(std::move(body));
  return true;
}

void Thread::join() {
  if (thread_.joinable()) thread_.join();
}

void Thread::terminate() noexcept {
  if (thread_.joinable()) thread_.request_stop();
}

}  // namespace si
