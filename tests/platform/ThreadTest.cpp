/*
 * Tests the thread wrapper, the counting semaphore and the recursive mutex, first together as a
 * producer and a worker sharing a queue, then each alone. A Thread runs one body at a time and can
 * be used again after join; stopping is a request that the body has to look for itself.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <numeric>

namespace si {
namespace {

// The shape the XML reader uses: a mutex-guarded queue counted by a semaphore, drained by a
// worker thread that is joined at the end.
TEST(ThreadTest, WorkerDrainsASemaphoreCountedQueue) {
  Mutex mutex;
  Semaphore available(0);
  std::deque<int> queue;
  long sum = 0;
  // Declared after everything the body captures, so it is destroyed, and joined, before them.
  Thread worker;
  ASSERT_TRUE(worker.create([&](std::stop_token) {
    while (true) {
      // Waits before taking the mutex; waiting with it held would lock the producer out. Each
      // count stands for one queued item, so front() always finds one.
      available.acquire();
      int v;
      {
        std::lock_guard lock(mutex);
        v = queue.front();
        queue.pop_front();
      }
      // A negative number is the end mark. The queue is first in, first out, so it arrives after
      // all the others.
      if (v < 0) return;
      sum += v;
    }
  }));
  EXPECT_TRUE(worker.isRunning());
  EXPECT_FALSE(worker.create([](std::stop_token) {}));  // one body at a time
  for (int i = 1; i <= 1000; ++i) {
    std::lock_guard lock(mutex);
    queue.push_back(i);
    available.release();
  }
  {
    std::lock_guard lock(mutex);
    queue.push_back(-1);
    available.release();
  }
  worker.join();
  EXPECT_FALSE(worker.isRunning());
  // sum needs no lock, as it is read only after join: 1000 * 1001 / 2 = 500500.
  EXPECT_EQ(sum, 500500);
  EXPECT_TRUE(worker.create([](std::stop_token) {}));  // reusable after join
}

TEST(ThreadTest, TerminateAsksTheBodyToStop) {
  std::atomic<bool> stopped{false};
  {
    Thread t;
    ASSERT_TRUE(t.create([&](std::stop_token token) {
      while (!token.stop_requested()) std::this_thread::yield();
      stopped = true;
    }));
    t.terminate();
    EXPECT_TRUE(t.isTerminateRequested());
    t.join();
    // Safe to expect only after join, since terminate does not wait for the body.
    EXPECT_TRUE(stopped);
  }
  stopped = false;
  {
    Thread t;
    ASSERT_TRUE(t.create([&](std::stop_token token) {
      while (!token.stop_requested()) std::this_thread::yield();
      stopped = true;
    }));
  }  // the destructor asks and joins
  EXPECT_TRUE(stopped);
  // An empty function is refused, and no thread starts.
  EXPECT_FALSE(Thread().create({}));
}

TEST(ThreadTest, SemaphoreCountsAndTimesOut) {
  Semaphore s(2);
  EXPECT_TRUE(s.tryAcquire());
  EXPECT_TRUE(s.tryAcquire());
  EXPECT_FALSE(s.tryAcquire());
  EXPECT_FALSE(s.tryAcquireFor(std::chrono::milliseconds(1)));
  // Three permits are added to a count of 0; the next three calls use them up and the fourth
  // fails.
  s.release(3);
  EXPECT_TRUE(s.tryAcquireFor(std::chrono::milliseconds(1)));
  EXPECT_TRUE(s.tryAcquire());
  EXPECT_TRUE(s.tryAcquire());
  EXPECT_FALSE(s.tryAcquire());

  Mutex m;  // recursive
  std::lock_guard outer(m);
  // The same thread locks a second time. The unlock undoes only that lock, and outer releases the
  // first.
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

}  // namespace
}  // namespace si
