#pragma once

#include <QtGlobal>

#include <limits>

// Sizes in bytes as the limits count them: never below zero, and a sum or a
// rounding that would overflow stays at the largest size.
namespace Sizes {

constexpr qint64 kMost = std::numeric_limits<qint64>::max();

inline qint64 atLeastZero(qint64 value)
{
    return value < 0 ? 0 : value;
}

inline qint64 saturatedSum(qint64 a, qint64 b)
{
    return b > kMost - a ? kMost : a + b;
}

// bytes rounded up to whole units of unit bytes.
inline qint64 roundedUp(qint64 bytes, qint64 unit)
{
    const qint64 units = bytes / unit + (bytes % unit != 0 ? 1 : 0);
    return units > kMost / unit ? kMost : units * unit;
}

} // namespace Sizes

// What an unpacking may write, as the archive's listing states it; negative
// fields are not limited.
struct OutputLimits
{
    // The block that allocation counts in.
    static constexpr qint64 kBlock = 4096;

    qint64 bytes = -1; // the files' sizes together
    qint64 fileBytes = -1; // any one file's size: the largest listed
    qint64 entries = -1; // files and folders made, those the names imply included
    qint64 allocation = -1; // the disk space the listed files take, in whole blocks of kBlock
    qint64 files = -1; // the files listed with a size above zero: each takes blocks of its own

    // The disk space the listed files take where the disk allocates in
    // units of that many bytes (a power of two): no more than allocation
    // with each file's last block widened to a unit. Negative when not limited.
    qint64 allocationIn(qint64 unit) const
    {
        if (allocation < 0 || unit <= kBlock)
            return allocation;
        // A file's size rounded up to a unit is at most its size rounded up
        // to kBlock and unit - kBlock more, since a unit is a whole number
        // of blocks.
        const qint64 widening = qMax<qint64>(files, 0);
        const qint64 most = std::numeric_limits<qint64>::max();
        if (widening > (most - allocation) / (unit - kBlock))
            return most;
        return allocation + widening * (unit - kBlock);
    }
};
