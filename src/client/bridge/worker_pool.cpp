#include "client/bridge/worker_pool.h"

namespace client::bridge {

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleLimit)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleLimit_(idleLimit) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  std::deque<Task> dropped = std::move(queue_);
  queue_.clear();
  wake_.notify_all();
  std::vector<std::thread> running;
  for (auto& [id, thread] : threads_) running.push_back(std::move(thread));
  threads_.clear();
  lock.unlock();
  for (auto& thread : running) thread.join();
  lock.lock();
  joinFinished(lock);
  lock.unlock();
  dropped.clear();  // their captured state dies outside the lock
}

void WorkerPool::submit(Task task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  joinFinished(lock);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || threads_.size() >= maxThreads_) {
    wake_.notify_one();
    return;
  }
  std::thread thread([this] { work(); });
  threads_.emplace(thread.get_id(), std::move(thread));
}

std::size_t WorkerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

// Threads that ended by idling are joined by the next caller, since a thread
// cannot join itself.
void WorkerPool::joinFinished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  auto ended = std::move(finished_);
  finished_.clear();
  lock.unlock();
  for (auto& thread : ended) thread.join();
  lock.lock();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleLimit_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      if (stopping_) return;
      if (woken) continue;
      // Idle too long: leave, and let a later caller join this thread.
      if (auto self = threads_.find(std::this_thread::get_id()); self != threads_.end()) {
        finished_.push_back(std::move(self->second));
        threads_.erase(self);
        return;
      }
      continue;  // the destructor took this thread over and will join it
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // captured state dies outside the lock
    lock.lock();
  }
}

}  // namespace client::bridge
