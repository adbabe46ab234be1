#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// The memory that the pictures being decoded at one time may take together.
// Each decode takes its share before it starts and gives it back when it
// ends; a decode whose share does not fit beside the others' waits for them.
// A share larger than the whole waits until it runs alone. Any thread.
class DecodeBudget
{
public:
    // What a decode holds; given back when it goes.
    class Share
    {
    public:
        Share(DecodeBudget& budget, qint64 bytes);
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        DecodeBudget& budget;
        const qint64 bytes;
    };

    explicit DecodeBudget(qint64 capacity);

    qint64 capacity() const { return total; }
    // What the decodes under way hold now, and how many wait for room.
    qint64 inUse() const;
    int waiting() const;

private:
    qint64 take(qint64 bytes);
    void giveBack(qint64 bytes);

    const qint64 total;
    mutable std::mutex mutex;
    std::condition_variable returned;
    qint64 used = 0;
    int waiters = 0;
};
