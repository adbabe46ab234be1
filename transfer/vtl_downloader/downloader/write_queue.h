#pragma once

#include "error.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class OutputFile;

// The blocks that the range requests fill with answer bytes, and their writes
// into the file. A request hands a full block over and goes on receiving
// into another; whichever request hands a block over while no write runs
// writes every queued block, its own and the others', until none is left.
// So the file is written one block after another without a sleeping request
// having to be woken for its turn, and a request waits only when every block
// is queued. One write runs at a time: buffered writes into one file take
// its lock in turn anyway, and the kernel spins while it waits for it.
class WriteQueue
{
public:
    struct Block
    {
        std::vector<char> bytes; // capacity kBlockSize
        std::int64_t offset = 0; // where bytes go in the file
    };

    // Bytes of an answer gathered before each write into the file.
    static constexpr std::size_t kBlockSize = 256 * 1024;

    // At most blocks blocks, made as they are first needed. onFailure hears
    // of the first failed write at once, before any request can see it.
    WriteQueue(const OutputFile& file, int blocks, std::function<void(const Error&)> onFailure);

    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // An empty block, waiting (or writing queued blocks) while none is free;
    // null once a write has failed.
    Block* take();
    // Queues a filled block for writing at its offset (an empty one goes back
    // at once); it is free again once written.
    void hand(Block* block);
    // Gives a block back unwritten.
    void giveBack(Block* block);
    // Writes what is still queued and waits for a write that runs.
    void finish();
    // The first write error, if any.
    Error failure() const;

private:
    void writeQueued(std::unique_lock<std::mutex>& lock);

    const OutputFile& file;
    const std::size_t blocks;
    const std::function<void(const Error&)> onFailure;
    std::vector<std::unique_ptr<Block>> storage;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Block*> free;
    std::deque<Block*> queued;
    bool writing = false;
    Error firstError;
};
