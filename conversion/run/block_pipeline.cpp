#include "run/block_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <vector>

namespace trallix {

namespace {

// How often the calling thread hears of the blocks written meanwhile.
constexpr std::chrono::milliseconds kProgressInterval{20};

class BlockPipeline {
public:
    BlockPipeline(BlockStages& stages, std::uint64_t blocks) : stages_(stages), limit_(blocks) {}
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;
    // A run left early (a stop, or a callback that threw) lets its workers
    // finish the stage they are in, and waits for them.
    ~BlockPipeline()
    {
        {
            const std::lock_guard lock(mutex_);
            limit_ = std::min(limit_, written_);
        }
        changed_.notify_all();
        for (std::future<void>& worker : workers_) {
            if (worker.valid()) {
                worker.wait();
            }
        }
    }

    void Run(std::size_t threads, WorkerPool& pool,
             const std::function<void(std::uint64_t)>& written)
    {
        // Each worker keeps one block for the whole run; none is idle.
        const auto workers = static_cast<std::size_t>(std::clamp<std::uint64_t>(
            std::min<std::uint64_t>(threads, limit_), 1, kMaxBlocksInFlight));
        pool.Grow(workers);
        for (std::size_t i = 0; i < workers; ++i) {
            workers_.push_back(pool.Submit([this] { Work(); }));
        }
        // Every block is reported, in order, whatever the pace of the workers;
        // the workers are not woken up for it, so reports come in batches.
        for (std::uint64_t reported = 0;;) {
            std::uint64_t blocks = 0;
            bool over = false;
            {
                std::unique_lock lock(mutex_);
                ended_.wait_for(lock, kProgressInterval, [&] { return written_ >= limit_; });
                blocks = written_;
                over = written_ >= limit_;
            }
            while (reported < blocks) {
                written(++reported);
            }
            if (over) {
                break;
            }
        }
        for (std::future<void>& worker : workers_) {
            worker.get();
        }
        const std::lock_guard lock(mutex_);
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    void Work()
    {
        std::uint64_t index = 0;  // the block this worker holds
        try {
            std::unique_ptr<PipelineBlock> block;
            try {
                block = stages_.MakeBlock();
            } catch (...) {
                // Told as a failure of the first block not taken yet: those
                // taken already are still written.
                const std::lock_guard input(inputMutex_);
                index = taken_;
                taken_ = std::numeric_limits<std::uint64_t>::max();
                throw;
            }
            for (;;) {
                {
                    const std::lock_guard input(inputMutex_);
                    index = taken_;
                    if (!MayWrite(index)) {
                        return;
                    }
                    ++taken_;
                    try {
                        stages_.Take(*block, index);
                    } catch (...) {
                        // Nothing after a block that could not be taken is.
                        taken_ = std::numeric_limits<std::uint64_t>::max();
                        throw;
                    }
                }
                stages_.Convert(*block);
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return written_ == index || index >= limit_; });
                    if (index >= limit_) {
                        return;
                    }
                }
                // Only the block whose turn it is writes, so no lock is needed here.
                stages_.Write(*block);
                {
                    const std::lock_guard lock(mutex_);
                    ++written_;
                    if (written_ >= limit_) {
                        ended_.notify_one();
                    }
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                // The blocks before the one that failed are still written; the
                // earliest failure in file order is the one told.
                const std::lock_guard lock(mutex_);
                if (!failure_ || index < failedAt_) {
                    failure_ = std::current_exception();
                    failedAt_ = index;
                }
                limit_ = std::min(limit_, index);
            }
            changed_.notify_all();
            ended_.notify_one();
        }
    }

    bool MayWrite(std::uint64_t index)
    {
        const std::lock_guard lock(mutex_);
        return index < limit_;
    }

    BlockStages& stages_;
    std::vector<std::future<void>> workers_;

    std::mutex inputMutex_;  // the Take stage and taken_
    std::uint64_t taken_ = 0;

    std::mutex mutex_;                 // everything below
    std::condition_variable changed_;  // a block written, or the limit lowered
    std::condition_variable ended_;    // every block that will be written is
    std::uint64_t written_ = 0;
    std::uint64_t limit_;  // blocks from this one on are not written
    std::exception_ptr failure_;
    std::uint64_t failedAt_ = 0;
};

}  // namespace

void RunBlockPipeline(BlockStages& stages, std::uint64_t blocks, std::size_t threads,
                      WorkerPool& pool, const std::function<void(std::uint64_t)>& written)
{
    if (threads <= 1) {
        // One thread needs no hand-over, and the browser's build has no
        // threads to start.
        const std::unique_ptr<PipelineBlock> block = stages.MakeBlock();
        for (std::uint64_t index = 0; index < blocks; ++index) {
            stages.Take(*block, index);
            stages.Convert(*block);
            stages.Write(*block);
            written(index + 1);
        }
        return;
    }
    BlockPipeline pipeline(stages, blocks);
    pipeline.Run(threads, pool, written);
}

}  // namespace trallix
