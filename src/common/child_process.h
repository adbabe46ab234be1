#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One child program run to its end on the thread that owns this object. Its
// standard output is handed over chunk by chunk as it arrives, on that thread,
// inside the wait; its standard error is thrown away.
//
// kill() may come from any thread while run() waits. It never touches the
// QProcess, which belongs to the owning thread, but ends the child by its
// process id under a lock that run() also takes when the id is known and again
// once the child has been reaped. The child is asked first (SIGTERM), so that
// it can remove what it leaves half done; one still running after a short
// grace is killed (SIGKILL) by a watcher thread, since kill() never waits.
class ChildProcess
{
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
    // After StartFailed or WaitFailed: the toolkit's error code and text.
    QProcess::ProcessError error() const;
    QString errorString() const;

    // Ends the running child, politely first, and keeps later runs from
    // starting. Returns at once; safe before, during and after a run, and
    // repeatedly.
    void kill();

    // How long a child may take to end after SIGTERM; tests shorten it.
    static void setStopGrace(std::chrono::milliseconds grace);
    static std::chrono::milliseconds stopGrace();

private:
    void readOutput();
    void enforceStop(std::chrono::steady_clock::time_point deadline);
    void markFinished();

    const QString path;
    QProcess process;
    OutputHandler handler;

    std::mutex mutex;
    std::condition_variable changed;
    qint64 pid = 0;
    bool killed = false;
    bool finished = false; // the run is over (or will never come)
    std::thread watcher;
};
