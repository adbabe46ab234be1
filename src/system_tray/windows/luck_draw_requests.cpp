/*
 * Turns a blocking session call into a queued answer. Both public requests hand post() a lambda
 * and the signal that reports it; post() runs the lambda on a pool thread, then queues the
 * emission to the GUI thread. The generation number noted at sending decides there whether the
 * answer still counts.
 */
#include "luck_draw_requests.h"

#include "session.h"
#include "thread_pool.h"

#include <QCoreApplication>
#include <QPointer>

LuckDrawRequests::LuckDrawRequests(QObject* parent)
    : QObject(parent)
{
}

void LuckDrawRequests::fetchRemainingCount()
{
    post([](int& count, QString& errorMsg) { return Session::instance()->luckDrawRemainingNumber(count, errorMsg); },
        &LuckDrawRequests::sglRemainingCount);
}

void LuckDrawRequests::drawOnce()
{
    post([](int& prizeCode, QString& errorMsg) { return Session::instance()->luckDrawOnce(prizeCode, errorMsg); },
        &LuckDrawRequests::sglDrawn);
}

void LuckDrawRequests::forget()
{
    ++generation;
}

void LuckDrawRequests::post(const Request& request, Answer answer)
{
    // The guard is made here and only read on the GUI thread.
    const QPointer<LuckDrawRequests> self(this);
    // Sent under generation 0 and answered after one forget(), a request finds 1 here and emits
    // nothing.
    const quint64 sent = generation;
    ThreadPool::instance()->post([self, sent, request, answer] {
        int value = 0;
        QString errorMsg;
        const bool ok = request(value, errorMsg);
        // The application object is the receiver because this object may be destroyed while the
        // request runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, sent, answer, ok, value, errorMsg] {
                if (self && self->generation == sent)
                    emit(self.data()->*answer)(ok, value, errorMsg);
            },
            Qt::QueuedConnection);
    });
}
