/*
 * Makes a Share's constructor block until its clamped bytes fit beside those in use; its
 * destructor returns them and wakes the waiters.
 */
#include "decode_budget.h"

#include <algorithm>

DecodeBudget::Share::Share(DecodeBudget& budget, qint64 bytes)
    : budget(budget)
    , bytes(budget.take(bytes))
{
}

DecodeBudget::Share::~Share()
{
    budget.giveBack(bytes);
}

DecodeBudget::DecodeBudget(qint64 capacity)
    : total(capacity)
{
}

qint64 DecodeBudget::inUse() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return used;
}

int DecodeBudget::waiting() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return waiters;
}

qint64 DecodeBudget::take(qint64 bytes)
{
    // Without the upper clamp an oversized request would wait forever: of a total of 100, asking
    // for 250 takes 100 and runs once used is 0.
    const qint64 share = std::clamp<qint64>(bytes, 0, total);
    std::unique_lock<std::mutex> lock(mutex);
    ++waiters;
    returned.wait(lock, [&] { return used + share <= total; });
    --waiters;
    used += share;
    return share;
}

void DecodeBudget::giveBack(qint64 bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        used -= bytes;
    }
    returned.notify_all();
}
