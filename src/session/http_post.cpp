#include "http_post.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

HttpPost::Reply HttpPost::post(
    const QString& url, const QByteArray& contentType, const QByteArray& body, std::chrono::milliseconds timeout)
{
    QNetworkAccessManager manager;
    QEventLoop loop;
    // The loop belongs to the calling thread, so the wait ends there whichever
    // thread makes the request.
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (timeout.count() > 0)
        request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    if (!reply->isFinished())
        loop.exec();

    Reply result;
    result.failed = reply->error() != QNetworkReply::NoError;
    result.errorCode = int(reply->error());
    result.errorString = reply->errorString();
    result.body = reply->readAll();
    bool number = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&number);
    result.contentLength = number ? announced : 0;
    return result;
}

QByteArray HttpPost::formBody(const Form& fields)
{
    QByteArray body;
    for (const auto& field : fields) {
        if (!body.isEmpty())
            body += '&';
        // "@" stays as it is: it delimits nothing in a form, and e-mail
        // addresses then reach a peer that does not decode unchanged.
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second, "@");
    }
    return body;
}
