#pragma once

#include "run/worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace trallix {

// One block's buffers, kept by a worker for every block it carries, so that
// memory follows the block size, not the file.
class PipelineBlock {
public:
    virtual ~PipelineBlock() = default;
};

// The three stages a block goes through.
class BlockStages {
public:
    virtual ~BlockStages() = default;
    virtual std::unique_ptr<PipelineBlock> MakeBlock() = 0;
    // One block at a time, in file order: fill the block numbered `index`.
    virtual void Take(PipelineBlock& block, std::uint64_t index) = 0;
    // Side by side with other blocks, on any thread.
    virtual void Convert(PipelineBlock& block) = 0;
    // One block at a time, in file order.
    virtual void Write(PipelineBlock& block) = 0;
};

// At most this many blocks exist at once, whatever the number of threads
// asked for, so that memory stays bounded by this many blocks' buffers. One
// thread converts UAM into GPX faster than most disks write it (about
// 1.4 GB/s of GPX), so more than this would only wait for the disk.
inline constexpr std::size_t kMaxBlocksInFlight = 4;

// Carries `blocks` blocks through the stages on `threads` of the pool's
// threads (no more than kMaxBlocksInFlight; the pool grows to them). One
// worker takes its block through all three stages, so that the block's
// bytes stay in the cache of the one core that reads, converts and writes
// them. The calling thread only hears of progress: `written` is called on
// it with the number of blocks written so far, for every block, in order,
// and may throw to stop the run. One thread takes the blocks through on the
// calling thread, the pool left alone.
//
// Returns when every block is written; throws the first failure in file
// order, after every block before it was written, so that a stream gets
// everything up to the failure. A block that cannot be made (MakeBlock
// throws) fails as the first block not taken yet. A run left early lets each worker finish
// the stage it is in.
void RunBlockPipeline(BlockStages& stages, std::uint64_t blocks, std::size_t threads,
                      WorkerPool& pool, const std::function<void(std::uint64_t)>& written);

}  // namespace trallix
