#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

#include <chrono>

class QSocketNotifier;

// One run of the desktop's opener, the program that hands a folder or a web
// page on to whatever the desktop has for it. An opener either ends soon,
// with a status that says whether it found something to hand over to, or it
// stays as long as what it started. So a run is watched for a while: an end
// with a non-zero status or by a signal within the watch is a failure; an end
// with status 0, or a run still going when the watch is over, is a success.
//
// Nothing waits for the run and it is never ended: it runs in a session of
// its own, is reaped whenever it ends, and one that outlives the client is
// left to the system. Its end is noticed through a pidfd on the thread that
// starts it, which needs an event loop; the run deletes itself once reaped.
class OpenerRun : public QObject
{
    Q_OBJECT

public:
    // Starts program (a path) with arguments, its standard streams on
    // /dev/null. Null, with the reason in error, when it cannot be started.
    static OpenerRun* start(const QString& program, const QStringList& arguments, std::chrono::milliseconds watch,
        QObject* parent, QString& error);
    ~OpenerRun() override;

    bool isWatched() const { return watched; }

signals:
    // At most once, while watched: the opener ended with a failure; the
    // reason is for the log.
    void sglFailed(const QString& reason);
    // The watch is over, whatever its outcome.
    void sglWatchOver();

private:
    OpenerRun(const QString& program, pid_t pid, std::chrono::milliseconds watch, QObject* parent);

    void slotEnded();
    void endWatch();

    QString name; // the program's file name, for the log
    pid_t pid;
    int pidFd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer watchTimer;
    bool watched = true;
};
