#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// The log of the connections the plug-in listener turns away. Another
// user's loop can make tens of thousands a second, and the log files are
// kept and uploaded: the first refusal is logged at once, every later one
// only counted, and at most one line per interval gives the counts since the
// line before.
class RefusalLog : public QObject
{
    Q_OBJECT

public:
    enum class Reason
    {
        OtherUser, // the peer's end belongs to another user
        UnknownOwner, // the peer's owner could not be found
    };

    explicit RefusalLog(QObject* parent = nullptr);

    // A minute unless set otherwise.
    std::chrono::milliseconds interval() const;
    void setInterval(std::chrono::milliseconds interval);
    void count(Reason reason);

private:
    void writeLine();

    QTimer timer;
    qint64 otherUser = 0;
    qint64 unknownOwner = 0;
};
