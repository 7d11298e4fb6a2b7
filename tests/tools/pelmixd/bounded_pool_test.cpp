// The listener's pool: a full queue holds the listener back, and shutdown runs what was queued.
#include "tools/pelmixd/bounded_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using pelmix::pelmixd::BoundedPool;

TEST(BoundedPool, AFullQueueHoldsTheCallerBackAndShutdownRunsEverything) {
  BoundedPool pool(1, 2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> taken;
  std::atomic<int> ran{0};
  pool.enqueue([&] {
    taken.set_value();
    released.wait();
    ++ran;
  });
  // The worker holds the first job, so the queue is empty again.
  taken.get_future().wait();
  pool.enqueue([&] { ++ran; });
  pool.enqueue([&] { ++ran; });
  std::atomic<bool> third{false};
  std::thread caller([&] {
    pool.enqueue([&] { ++ran; });
    third = true;
  });
  // The third caller is known to wait for room before anything is released.
  while (pool.Waiting() == 0) std::this_thread::yield();
  EXPECT_FALSE(third) << "a full queue took one more job";
  EXPECT_EQ(pool.Waiting(), 1u);
  release.set_value();
  caller.join();
  EXPECT_TRUE(third);
  pool.shutdown();
  EXPECT_EQ(ran, 4);
  pool.shutdown();  // twice is harmless
}

}  // namespace
