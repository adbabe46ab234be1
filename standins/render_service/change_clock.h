#pragma once

#include <QtGlobal>

#include <atomic>

namespace render_standin {

// Stamps every change of an account's data, so that a poll answers with the
// parts that changed after the stamp its session saw last.
class ChangeClock
{
public:
    qint64 next() { return ++_last; }
    qint64 now() const { return _last.load(); }

private:
    std::atomic<qint64> _last { 0 };
};

} // namespace render_standin
