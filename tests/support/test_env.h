#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <functional>

#include <sys/types.h>

// Every test process runs in a sandbox of its own: HOME, the data root, the
// application folder and TMPDIR all point into one temporary folder made by
// main() before anything else runs (see test_main.cpp).
namespace TestEnv {

// The sandbox root of this test process.
QString sandbox();

// A fresh, empty folder inside the sandbox.
QString freshDir(const QString& name);

// Points the application folder at dir and lays the installed programs
// (the transfer programs and 7z/vtl_7z) into it as symbolic links.
void useAppDir(const QString& dir);
// useAppDir, with the archiver run as an ordinary user runs it: one who may
// not set the mode of a file another user owns. The suite runs as root, who
// may; there the archiver runs without that power (CAP_FOWNER).
void useAppDirOfAnOrdinaryUser(const QString& dir);

inline QString binDir()
{
    return QStringLiteral(VTL_BIN_DIR);
}
inline QString sourceDir()
{
    return QStringLiteral(VTL_SOURCE_DIR);
}

// Polls done, handling this thread's events in between, until it holds;
// false after the time-out. The default time-out only catches a condition
// that never comes: a busy machine may take its time over one that does.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The wait for another program's whole run: a loop of hundreds of its steps
// (a shell loop of connects) or a helper that works through many files. On
// a machine at load 45 such a run takes many times what it takes on a quiet
// one; this bound only catches a run that never ends. What the run costs
// the client is checked in CPU time, against the client's own bound.
constexpr std::chrono::minutes kProgramDeadline { 5 };
// The same for the waits that take milliseconds (QProcess, QTest).
constexpr int kProgramDeadlineMs = int(std::chrono::milliseconds(kProgramDeadline).count());

// The running processes whose environment holds this entry ("NAME=value"),
// this one excepted: what a test started with it, whatever that started in
// turn, and copies of either.
QList<int> processesWith(const QByteArray& entry);

// The command that runs the program after it as user uid (nobody unless
// told) through setpriv; empty where this process may not do that (not
// root, or no setpriv).
QStringList asUser(uid_t uid = 65534);

// Lets other users (nobody) reach the folders inside the sandbox; false when
// no other user can be had (asUser() is empty) or the sandbox stays closed.
bool otherUserReady();

// A fresh shared temporary folder (sticky, open to everyone) in which
// another user (nobody) has already made "vantrel-<uid>", the name of this
// user's private folder; false when that could not be made (giving the
// folder away needs root).
bool squatTempDir(QString& shared, QString& squatted);

inline void setEnv(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
}

// Sets an environment variable for its lifetime and puts back what was
// there, or nothing, at its end: also when the test stops early.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QString& value)
        : name(name)
        , before(qgetenv(name))
        , hadOne(qEnvironmentVariableIsSet(name))
    {
        setEnv(name, value);
    }
    ~ScopedEnv()
    {
        if (hadOne)
            qputenv(name, before);
        else
            qunsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const QString& value) { setEnv(name, value); }

private:
    const char* const name;
    const QByteArray before;
    const bool hadOne;
};

} // namespace TestEnv
