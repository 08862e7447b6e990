#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace trallix {

// A fixed set of threads that take work in the order it was handed in.
// Interrupts stay with the thread that made the pool (see platform/interrupts.h).
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Work not started yet is dropped (its future reports a broken promise);
    // work under way is finished.
    ~WorkerPool();

    std::future<void> Submit(std::function<void()> work);
    // Starts threads until the pool has `threads` of them; never stops any.
    void Grow(std::size_t threads);

    // As many as the machine has, at least one.
    static std::size_t MachineThreads();
    // One pool for the whole process, made on first use without threads and
    // grown to what the runs ask for (RunBlockPipeline): a run hands it work
    // and starts no threads of its own.
    static WorkerPool& Shared();

private:
    void Serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace trallix
