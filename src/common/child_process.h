#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One child program run to its end on the thread that owns this object. Its
// standard output is handed over chunk by chunk as it arrives, on that thread,
// inside the wait; the end of its standard error is kept for the log.
//
// The child is started without a copy of the client ever waiting for the
// client (see ChildSpawn), holds only its three standard descriptors, and
// ends when the client ends, however it ends: its parent-death signal is set
// before its exec, with a check that the parent is still the client.
//
// kill() may come from any thread while run() waits. It ends the child by its
// process id under a lock that run() also takes when the id is known and again
// before the child is reaped. The child is asked first (SIGTERM), so that
// it can remove what it leaves half done; one still running after a short
// grace is killed (SIGKILL) by a watcher thread, since kill() never waits.
class ChildProcess
{
public:
    // Kernel limits a child runs under from its first instruction on, for a
    // child that works on input from outside (a negative number: no limit).
    struct Confinement
    {
        qint64 addressSpaceBytes = -1;
        int cpuSeconds = -1; // SIGXCPU at this many seconds of CPU, SIGKILL one later
        int openFiles = -1; // the descriptors it may hold, its three standard ones included
        bool sealed = false; // dumps no core, and is killed, not asked, when its parent ends
    };

private:
    // What a run sets in the new child before its exec.
    struct Setup
    {
        bool privateFiles = false;
        qint64 fileSizeLimit = -1;
        Confinement confinement;
        pid_t parent = 0; // the client, which the child must still have

        // In the child, in the client's memory: system calls only.
        static void apply(const void* setup);
    };

public:
    enum class Outcome {
        Ended, // the child ran and ended, however it ended
        StartFailed,
        WaitFailed,
    };
    using OutputHandler = std::function<void(const QByteArray& chunk)>;

    explicit ChildProcess(const QString& program);
    ~ChildProcess();

    const QString& program() const { return path; }

    // Blocks without a time-out. input is all the child gets on its standard
    // input, which is closed after it. Once kill() has been called nothing is
    // started any more: the run ends at once with no output, as a child that
    // was ended straight away.
    Outcome run(const QStringList& arguments, const OutputHandler& onOutput, const QByteArray& input = {});
    // The same with an open file as the child's standard input, read from
    // where it stands; the file stays open for the caller.
    Outcome run(const QStringList& arguments, const OutputHandler& onOutput, int inputFile);
    // The last few KiB that the last run wrote to its standard error.
    QByteArray errorOutput() const { return errors; }
    // After StartFailed or WaitFailed: the toolkit's error code and text.
    QProcess::ProcessError error() const;
    QString errorString() const;
    // After Ended: whether the child exited by itself with code 0.
    bool exitedWithZero() const;
    // After Ended: whether a signal ended the child, and then its number,
    // else the code it exited with.
    bool crashed() const { return signalled; }
    int exitCode() const { return code; }
    // The CPU the running child has had so far, all its threads; negative
    // when no child runs. Safe from any thread.
    std::chrono::milliseconds cpuTime();

    // Ends the running child, politely first, and keeps later runs from
    // starting. Returns at once; safe before, during and after a run, and
    // repeatedly.
    void kill();
    // kill() without the grace: for a child that must not write another byte
    // (a lister past its bounds, an archiver past its limit).
    void killAtOnce();
    // kill() for every ChildProcess of the process, those made later
    // included: the program is ending, and no child may be left running
    // after it nor start while it ends. Returns at once.
    static void endAll();

    // Whether the files and folders that later runs create are this user's
    // alone (mode 0600 and 0700: the child runs with umask 077) instead of
    // following the client's own mask.
    void setPrivateFiles(bool on);
    // The largest file that later runs may write, in bytes; negative for no
    // limit. A write past it fails with EFBIG ("errno=27") instead of
    // reaching the disk.
    void setFileSizeLimit(qint64 bytes);
    // The kernel limits of later runs.
    void setConfinement(const Confinement& confinement);
    // A variable of later runs' environment, set on top of the client's own
    // (which stays as it is).
    void setEnvironmentValue(const QByteArray& name, const QByteArray& value);
    // Called with each piece of the child's standard error as it arrives, on
    // the thread that runs it; the last few KiB are kept all the same.
    void setErrorHandler(OutputHandler onErrors);

    // How long a child may take to end after SIGTERM; tests shorten it.
    static void setStopGrace(std::chrono::milliseconds grace);
    static std::chrono::milliseconds stopGrace();

private:
    Outcome start(const QStringList& arguments, const OutputHandler& onOutput, const QByteArray& input, int inputFile);
    Outcome startFailed(const char* call, int error);
    bool pump(int pidFd, int in, int out, int err, const QByteArray& input, const OutputHandler& onOutput);
    void keepErrors(const QByteArray& chunk);
    void stop(std::chrono::milliseconds grace);
    void enforceStop(std::chrono::steady_clock::time_point deadline);
    void markFinished();

    const QString path;
    Setup setup; // set before a run, on the owning thread
    OutputHandler errorHandler;
    QList<QPair<QByteArray, QByteArray>> environmentValues; // name, value
    QByteArray errors;
    QProcess::ProcessError lastError = QProcess::UnknownError;
    QString lastErrorText;
    bool signalled = false;
    int code = 0;

    std::mutex mutex;
    std::condition_variable changed;
    qint64 pid = 0;
    bool killed = false;
    bool finished = false; // the run is over (or will never come)
    std::thread watcher;
};
