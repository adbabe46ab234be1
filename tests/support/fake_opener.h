#pragma once

#include "test_env.h"

#include <QString>
#include <QStringList>

// A desktop opener (xdg-open) of the test's making, first on PATH while it
// lives, with the client's watched opener installed as Qt's handler. It
// writes each address it is given to a file, then:
//   Fails: ends at once with status 4, as xdg-open does when the program it
//          handed over to failed;
//   FailsLater: runs until released, as xdg-open walking the desktop's list
//          of programs on a busy machine, then ends with status 3, as it does
//          when it found none;
//   Crashes: is killed (SIGKILL) at once;
//   Succeeds: ends at once with status 0;
//   Stays: runs until released, as an opener that waits for what it
//          started, then ends with status 4, after the watch.
// A staying opener is watched only briefly (the watch's end is what the
// test waits for); the others as the client watches its openers. At its end
// it releases an opener that waits, waits until every opener is reaped, and
// puts PATH, the watch and Qt's handlers back.
class FakeOpener
{
public:
    enum class Kind { Fails, FailsLater, Crashes, Succeeds, Stays };

    explicit FakeOpener(Kind kind);
    ~FakeOpener();
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The addresses the opener was started with so far, one a run (an empty
    // one too).
    QStringList addresses() const;
    // Until the client watches no opener any more; false after the time-out.
    static bool waitForWatch();
    // Until the opener has been started, and this thread's events handled
    // since (the GUI went on without it); false after the time-out.
    bool waitForStart() const;
    void release() const;

private:
    const QString dir;
    TestEnv::ScopedEnv path;
};
