#pragma once

#include <QtGlobal>

#include <functional>
#include <limits>

// Tells whoever walks a picture's file how far the walk has read, a few MiB
// at a time, so that a caller that mapped the file can let go of the pages
// behind it: the walk then holds a few MiB of the file, not all of it.
class WalkProgress
{
public:
    using Report = std::function<void(qint64 position)>;
    static constexpr qint64 kStep = qint64(4) << 20;

    explicit WalkProgress(Report report)
        : report(std::move(report))
        , next(this->report ? kStep : std::numeric_limits<qint64>::max())
    {
    }

    void at(qint64 position)
    {
        if (position < next)
            return;
        report(position);
        next = position + kStep;
    }

private:
    const Report report;
    qint64 next;
};
