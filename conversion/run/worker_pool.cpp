/*
 * Hands queued jobs to long-lived threads through a queue guarded by a mutex and a condition
 * variable. Submit wraps the work so that its completion or exception reaches the caller through
 * the future, and Serve runs each job outside the lock. Destruction empties the queue, wakes the
 * threads and joins them.
 */
#include "run/worker_pool.h"

#include "platform/interrupts.h"

#include <algorithm>

namespace trallix {

WorkerPool::WorkerPool(std::size_t threads)
{
    Grow(threads);
}

void WorkerPool::Grow(std::size_t threads)
{
    const platform::InterruptsHeld held;  // inherited by every thread started here
    const std::lock_guard lock(mutex_);
    while (threads_.size() < threads) {
        threads_.emplace_back([this] { Serve(); });
    }
}

WorkerPool::~WorkerPool()
{
    // Declared outside the locked block, so the dropped tasks are destroyed after the joins and
    // not under the mutex.
    std::deque<std::packaged_task<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::future<void> WorkerPool::Submit(std::function<void()> work)
{
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done;
}

std::size_t WorkerPool::MachineThreads()
{
    return std::max(1U, std::thread::hardware_concurrency());
}

WorkerPool& WorkerPool::Shared()
{
    static WorkerPool pool(0);
    return pool;
}

void WorkerPool::Serve()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue after the wait can only mean stopping.
            if (queue_.empty()) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace trallix
