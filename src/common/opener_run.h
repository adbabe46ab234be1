#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

#include <chrono>

class QSocketNotifier;

// One run of the desktop's opener, the program that hands a folder or a web
// page on to whatever the desktop has for it. An opener either ends once it
// has walked what the desktop offers, with a status that says whether it
// found something to hand over to, or it stays as long as what it started (a
// browser held in the foreground). So a run is watched, and ends in exactly
// one outcome: an end with a non-zero status or by a signal within the watch
// is a failure; an end with status 0 within it is a success; a run still
// going when the watch is over counts as handed over, and its later end is
// only reported for the log.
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

    bool isWatched() const { return phase == Phase::Watched; }

signals:
    // At most once, while watched: the opener ended with a failure; the
    // reason is for the log.
    void sglFailed(const QString& reason);
    // The watch is over, whatever its outcome.
    void sglWatchOver();
    // A run that had counted as handed over ended: how, for the log, and
    // whether that was a failure.
    void sglEndedLate(const QString& how, bool failed);

private:
    OpenerRun(const QString& program, pid_t pid, std::chrono::milliseconds watch, QObject* parent);

    enum class Phase { Watched, HandedOver, Over };

    void slotEnded();
    void slotWatchOver();
    void endWatch(Phase next);
    QString endText(int status) const;

    QString name; // the program's file name, for the log
    pid_t pid;
    int pidFd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer watchTimer;
    // Over: its end has been seen, or cannot be (no pidfd).
    Phase phase = Phase::Watched;
};
