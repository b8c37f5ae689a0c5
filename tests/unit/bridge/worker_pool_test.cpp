#include "client/bridge/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using client::bridge::WorkerPool;
using namespace std::chrono_literals;

// A counter that tests can wait on.
class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++value_;
    changed_.notify_all();
  }
  bool waitFor(int value, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return value_ >= value; });
  }
  int value() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

TEST(WorkerPool, RunsBlockingTasksSideBySide) {
  WorkerPool pool(32);
  Counter started;
  Counter released;
  for (int i = 0; i < 20; ++i) {
    pool.submit([&] {
      started.add();
      released.waitFor(1);
    });
  }
  EXPECT_TRUE(started.waitFor(20)) << "only " << started.value() << " tasks ran at once";
  released.add();
}

TEST(WorkerPool, QueuesBeyondItsLimitAndRunsTheRestLater) {
  WorkerPool pool(2);
  Counter started;
  Counter released;
  Counter finished;
  for (int i = 0; i < 5; ++i) {
    pool.submit([&] {
      started.add();
      released.waitFor(1);
      finished.add();
    });
  }
  ASSERT_TRUE(started.waitFor(2));
  EXPECT_FALSE(started.waitFor(3, 100ms)) << "a third thread started beyond the limit";
  EXPECT_EQ(pool.threadCount(), 2u);
  released.add();
  EXPECT_TRUE(finished.waitFor(5));
}

TEST(WorkerPool, IdleThreadsEndAndNewTasksStillRun) {
  WorkerPool pool(8, 20ms);
  Counter finished;
  for (int i = 0; i < 4; ++i) pool.submit([&] { finished.add(); });
  ASSERT_TRUE(finished.waitFor(4));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.threadCount(), 0u);
  pool.submit([&] { finished.add(); });
  EXPECT_TRUE(finished.waitFor(5));
}

TEST(WorkerPool, ShutdownWaitsForRunningTasksAndDropsQueuedOnes) {
  WorkerPool pool(1);
  Counter started;
  std::atomic<bool> firstEnded{false};
  std::atomic<bool> queuedRan{false};
  pool.submit([&] {
    started.add();
    std::this_thread::sleep_for(50ms);
    firstEnded = true;
  });
  pool.submit([&] { queuedRan = true; });
  ASSERT_TRUE(started.waitFor(1));
  pool.shutdown();
  EXPECT_TRUE(firstEnded);
  EXPECT_FALSE(queuedRan);
  pool.submit([&] { queuedRan = true; });
  EXPECT_FALSE(queuedRan);
  EXPECT_EQ(pool.threadCount(), 0u);
}

}  // namespace
