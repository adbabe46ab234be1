#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

// One blocking HTTP POST. The calling thread waits in a local event loop of
// its own until the reply has finished; without a time-out it waits as long
// as the peer takes.
class HttpPost
{
public:
    struct Reply
    {
        bool failed = false; // the reply carries a network or HTTP error
        int errorCode = 0; // QNetworkReply::NetworkError
        QString errorString;
        QByteArray body;
        qint64 contentLength = 0; // the "Content-Length" header; 0 when absent or not a number
    };

    using Form = QList<QPair<QString, QString>>;

    HttpPost() = delete;

    // A positive timeout ends a request that has seen no data for that long;
    // the reply then fails as cancelled.
    static Reply post(const QString& url, const QByteArray& contentType, const QByteArray& body,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

    // "key=value&..." with every value percent-encoded as UTF-8 (all but
    // "@"), so that a value holding "&" or "=" stays one value.
    static QByteArray formBody(const Form& fields);
};
