#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The lucky draw's two service requests. They run on the thread pool (each
// request has the blocking helper's time-out), so the dialog keeps painting
// while the service answers, and each
// answer returns to the GUI thread as a signal of this object. Answers of the
// requests made before forget() are dropped, so a closed dialog gets none.
class LuckDrawRequests : public QObject
{
    Q_OBJECT

public:
    explicit LuckDrawRequests(QObject* parent = nullptr);

    void fetchRemainingCount();
    void drawOnce();
    void forget();

signals:
    // ok false: the request failed, timed out or was refused; errorMsg says why.
    void sglRemainingCount(bool ok, int count, const QString& errorMsg);
    // ok true with prizeCode 0: a draw without a prize.
    void sglDrawn(bool ok, int prizeCode, const QString& errorMsg);

private:
    using Request = std::function<bool(int& value, QString& errorMsg)>;
    using Answer = void (LuckDrawRequests::*)(bool ok, int value, const QString& errorMsg);

    void post(const Request& request, Answer answer);

    quint64 generation = 0;
};
