/*
 * Lends blocks to the request threads and writes the filled ones in the order they were handed
 * over. One mutex guards the lists, the writing flag and the first error. The thread that finds no
 * write running becomes the writer and drains the queue, while the others go on filling blocks or
 * wait on the condition variable.
 */
#include "write_queue.h"

#include "output_file.h"

WriteQueue::WriteQueue(const OutputFile& file, int blocks, std::function<void(const Error&)> onFailure)
    : file(file)
    , blocks(std::size_t(blocks))
    , onFailure(std::move(onFailure))
{
}

WriteQueue::Block* WriteQueue::take()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Tested again after each wait, so a waiter gets null after a failure even when blocks are
        // free.
        if (firstError)
            return nullptr;
        if (free.empty() && storage.size() < blocks) {
            storage.push_back(std::make_unique<Block>());
            storage.back()->bytes.reserve(kBlockSize);
            return storage.back().get();
        }
        if (!free.empty()) {
            Block* block = free.back();
            free.pop_back();
            block->bytes.clear();
            return block;
        }
        if (!writing && !queued.empty())
            writeQueued(lock);
        else
            changed.wait(lock);
    }
}

void WriteQueue::hand(Block* block)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (block->bytes.empty() || firstError) {
        free.push_back(block);
        changed.notify_one();
        return;
    }
    queued.push_back(block);
    if (!writing)
        writeQueued(lock);
}

void WriteQueue::giveBack(Block* block)
{
    std::lock_guard<std::mutex> lock(mutex);
    free.push_back(block);
    changed.notify_one();
}

// Returns after a failed write too, so the caller has to ask failure() for the outcome.
void WriteQueue::finish()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (!writing && !queued.empty())
            writeQueued(lock);
        else if (writing)
            changed.wait(lock);
        else
            return;
    }
}

Error WriteQueue::failure() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return firstError;
}

void WriteQueue::writeQueued(std::unique_lock<std::mutex>& lock)
{
    writing = true;
    while (!queued.empty() && !firstError) {
        Block* block = queued.front();
        queued.pop_front();
        // The block is in neither list now, so other threads can use the queue during the write
        // without touching it.
        lock.unlock();
        Error error = file.writeAt(block->offset, block->bytes.data(), block->bytes.size());
        lock.lock();
        if (error && !firstError) {
            firstError = error;
            // Runs with the mutex held: the callback must not call back into this queue.
            onFailure(error);
        }
        // One free block serves one waiting request.
        free.push_back(block);
        changed.notify_one();
    }
    // A failed write drops what is queued after it.
    while (!queued.empty()) {
        free.push_back(queued.front());
        queued.pop_front();
    }
    writing = false;
    changed.notify_all();
}
