#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One blocking HTTP POST. The calling thread waits in a local event loop of
// its own until the reply has finished; there is no time-out of its own.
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

    static Reply post(const QString& url, const QByteArray& contentType, const QByteArray& body);

    // "key=value&..." with every value percent-encoded as UTF-8 (all but
    // "@"), so that a value holding "&" or "=" stays one value.
    static QByteArray formBody(const Form& fields);
};
