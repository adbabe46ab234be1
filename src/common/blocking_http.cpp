#include "blocking_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <glog/logging.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

std::atomic<qint64> timeoutMs { 30000 };

// The address as a log line may show it: without query and user part, which
// may carry a session token.
std::string loggable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString().toStdString();
}

// The one place where the client's requests are made. Without an
// Accept-Encoding of its own a request asks for gzip and deflate, and the
// toolkit then inflates the body before anyone reads it: a megabyte sent
// becomes a gigabyte held, whatever cap the caller set. "identity" asks for
// the body as it is and also turns the toolkit's inflating off, so a server
// that compresses all the same delivers the bytes it sent, counted against
// the cap, and they fail to parse as the bad answer they are.
QNetworkRequest plainRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

BlockingHttp::Reply run(const std::function<QNetworkReply*(QNetworkAccessManager&)>& send, qint64 maxBytes,
    std::chrono::milliseconds timeout)
{
    const qint64 waitMs = timeout.count() > 0 ? timeout.count() : timeoutMs.load();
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
    // The body is taken as it arrives, so the reply never buffers more than
    // the cap; one byte over it ends the request.
    QByteArray body;
    bool tooLarge = false;
    std::unique_ptr<QNetworkReply> reply(send(manager));
    auto refuse = [&] {
        tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            refuse();
    });
    auto take = [&] {
        body += reply->read(maxBytes + 1 - body.size());
        if (body.size() > maxBytes)
            refuse();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    if (!reply->isFinished()) {
        deadline.start(int(waitMs));
        loop.exec();
    }

    BlockingHttp::Reply result;
    result.url = reply->url();
    if (timedOut && !reply->isFinished()) {
        reply->abort();
        result.failed = true;
        result.timedOut = true;
        result.errorCode = int(QNetworkReply::TimeoutError);
        result.errorString = QStringLiteral("请求超时 (%1 ms)").arg(waitMs);
        return result;
    }
    if (!tooLarge)
        take();
    if (tooLarge) {
        LOG(ERROR) << "返回数据超过上限 " << maxBytes << " 字节, 已中止请求: " << loggable(reply->url());
        result.failed = true;
        result.tooLarge = true;
        result.errorCode = int(QNetworkReply::OperationCanceledError);
        result.errorString = QStringLiteral("返回数据超过上限 %1 字节").arg(maxBytes);
        return result;
    }
    result.failed = reply->error() != QNetworkReply::NoError;
    result.errorCode = int(reply->error());
    result.errorString = reply->errorString();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = body;
    bool number = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&number);
    result.contentLength = number ? announced : 0;
    return result;
}

} // namespace

BlockingHttp::Reply BlockingHttp::get(const QString& url, qint64 maxBytes)
{
    Options options;
    options.maxBytes = maxBytes;
    return get(QUrl(url, QUrl::TolerantMode), options);
}

BlockingHttp::Reply BlockingHttp::get(const QUrl& url, const Options& options)
{
    return run(
        [&](QNetworkAccessManager& manager) {
            QNetworkRequest request = plainRequest(url);
            if (options.maxRedirects > 0) {
                request.setAttribute(
                    QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
                request.setMaximumRedirectsAllowed(options.maxRedirects);
            }
            return manager.get(request);
        },
        options.maxBytes, options.timeout);
}

BlockingHttp::Reply BlockingHttp::post(
    const QString& url, const QByteArray& contentType, const QByteArray& body, qint64 maxBytes)
{
    return run(
        [&](QNetworkAccessManager& manager) {
            QNetworkRequest request = plainRequest(QUrl(url));
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
            return manager.post(request, body);
        },
        maxBytes, std::chrono::milliseconds(0));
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
