#pragma once

#include "test_env.h"

#include <QString>
#include <QStringList>

// A desktop opener (xdg-open) of the test's making, first on PATH while it
// lives, with the client's watched opener installed as Qt's handler. It
// writes each address it is given to a file, then:
//   Fails: ends at once with status 4, as xdg-open does when the desktop
//          has no program for the address;
//   Crashes: is killed (SIGKILL) at once;
//   Succeeds: ends at once with status 0;
//   Stays: runs until released, as an opener that waits for what it
//          started, then ends with status 4, after the watch.
// A staying opener is watched only briefly (the watch's end is what the
// test waits for); the others as long as a busy machine may need. At its
// end it releases a staying opener, waits until every opener is reaped, and
// puts PATH, the watch and Qt's handlers back.
class FakeOpener
{
public:
    enum class Kind { Fails, Crashes, Succeeds, Stays };

    explicit FakeOpener(Kind kind);
    ~FakeOpener();
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The addresses the opener was started with so far.
    QStringList addresses() const;
    // Until the client watches no opener any more; false after the time-out.
    static bool waitForWatch();
    void release() const;

private:
    const QString dir;
    TestEnv::ScopedEnv path;
};
