#pragma once
// Threads that run the page's calls, away from the thread that does the
// network I/O. Calls may block for a whole time-out (node tests, sign-in,
// forwarded requests), and the page fires hundreds at once, so the pool grows
// a thread whenever no idle one is free, up to a limit; threads idle for a
// while end, so an idle client holds few.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace client::bridge {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
  // Same as shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker; after shutdown() the task is dropped unrun.
  void submit(Task task);
  // Drops the tasks that have not started and waits for the running ones.
  void shutdown();
  // Threads alive now (for tests and benchmarks).
  std::size_t threadCount() const;

 private:
  void work();
  void joinFinished(std::unique_lock<std::mutex>& lock);

  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleLimit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace client::bridge
