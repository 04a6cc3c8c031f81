#include "platform/Thread.h"

#include <utility>

namespace si {

void Semaphore::acquire() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::tryAcquire() {
  std::lock_guard lock(m_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

bool Semaphore::tryAcquireFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void Semaphore::release(std::uint32_t units) {
  if (units == 0) return;
  {
    std::lock_guard lock(m_);
    count_ += units;
  }
  if (units == 1) {
    cv_.notify_one();
  } else {
    cv_.notify_all();
  }
}

Thread::~Thread() {
  terminate();
  join();
}

bool Thread::create(Body body) {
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
