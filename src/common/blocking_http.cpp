#include "blocking_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace {

std::atomic<qint64> timeoutMs { 30000 };

BlockingHttp::Reply run(const std::function<QNetworkReply*(QNetworkAccessManager&)>& send)
{
    QNetworkAccessManager manager;
    QEventLoop loop;
    // The loop belongs to the calling thread, so the wait ends there whichever
    // thread makes the request.
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    std::unique_ptr<QNetworkReply> reply(send(manager));
    if (!reply->isFinished()) {
        deadline.start(int(timeoutMs.load()));
        loop.exec();
    }

    BlockingHttp::Reply result;
    if (timedOut && !reply->isFinished()) {
        reply->abort();
        result.failed = true;
        result.timedOut = true;
        result.errorCode = int(QNetworkReply::TimeoutError);
        result.errorString = QStringLiteral("请求超时 (%1 ms)").arg(timeoutMs.load());
        return result;
    }
    result.failed = reply->error() != QNetworkReply::NoError;
    result.errorCode = int(reply->error());
    result.errorString = reply->errorString();
    result.body = reply->readAll();
    bool number = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&number);
    result.contentLength = number ? announced : 0;
    return result;
}

} // namespace

BlockingHttp::Reply BlockingHttp::get(const QString& url)
{
    return run([&url](QNetworkAccessManager& manager) {
        return manager.get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    });
}

BlockingHttp::Reply BlockingHttp::post(const QString& url, const QByteArray& contentType, const QByteArray& body)
{
    return run([&](QNetworkAccessManager& manager) {
        QNetworkRequest request { QUrl(url) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return manager.post(request, body);
    });
}

QByteArray BlockingHttp::formBody(const Form& fields)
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

void BlockingHttp::setTimeout(std::chrono::milliseconds timeout)
{
    timeoutMs = timeout.count();
}

std::chrono::milliseconds BlockingHttp::timeout()
{
    return std::chrono::milliseconds(timeoutMs.load());
}
