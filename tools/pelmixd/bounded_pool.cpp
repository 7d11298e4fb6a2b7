/*
 * Runs jobs on a fixed set of worker threads that share one mutex-guarded deque. enqueue() blocks
 * the caller while the deque holds maxQueued_ jobs, and each worker signals roomReady_ as soon as
 * it takes a job. shutdown() sets stopping_ and wakes both sides; workers keep draining the deque
 * and exit only once it is empty, then they are joined.
 */
#include "tools/pelmixd/bounded_pool.h"

namespace pelmix::pelmixd {

BoundedPool::BoundedPool(std::size_t threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

BoundedPool::~BoundedPool() { shutdown(); }

void BoundedPool::enqueue(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  // waiting_ counts callers blocked here. With maxQueued_ of 0 the predicate is false until
  // stopping_, so a caller waits for shutdown().
  roomReady_.wait(lock, [&] { return jobs_.size() < maxQueued_ || stopping_; });
  --waiting_;
  jobs_.push_back(std::move(job));
  lock.unlock();
  jobReady_.notify_one();
}

std::size_t BoundedPool::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  // One that found room at once was counted and uncounted under one hold of the lock.
  return waiting_;
}

void BoundedPool::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call, such as the destructor's after an explicit shutdown(), finds the workers
    // already joined and does nothing.
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  jobReady_.notify_all();
  roomReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void BoundedPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobReady_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      // Jobs still queued at shutdown are run first, because stopping_ alone does not end the
      // loop.
      if (jobs_.empty()) return;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Called after the lock is released, so a woken enqueue() can take the mutex at once.
    roomReady_.notify_one();
    job();
  }
}

}  // namespace pelmix::pelmixd
