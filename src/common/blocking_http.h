#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

// One blocking HTTP request, for the session and the utilities alike. The
// calling thread (a pool thread without an event loop of its own included)
// waits in a local event loop until the reply has finished or the time-out
// has passed; a request that takes longer is aborted and fails, so no
// request of the client blocks a login or a pool thread for good.
class BlockingHttp
{
public:
    struct Reply
    {
        bool failed = false; // the reply carries a network or HTTP error, or timed out
        bool timedOut = false;
        int errorCode = 0; // QNetworkReply::NetworkError
        QString errorString;
        QByteArray body;
        qint64 contentLength = 0; // the "Content-Length" header; 0 when absent or not a number
    };

    using Form = QList<QPair<QString, QString>>;

    BlockingHttp() = delete;

    static Reply get(const QString& url);
    static Reply post(const QString& url, const QByteArray& contentType, const QByteArray& body);

    // "key=value&..." with every value percent-encoded as UTF-8 (all but
    // "@"), so that a value holding "&" or "=" stays one value.
    static QByteArray formBody(const Form& fields);

    // The whole time one request may take; 30 s unless set (tests shorten it).
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds timeout();
};
