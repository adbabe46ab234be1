#include "blocking_http.h"

#include "http_transfer.h"

#include <QEventLoop>

#include <glog/logging.h>

#include <atomic>
#include <thread>
#include <utility>

namespace {

std::atomic<qint64> timeoutMs { 30000 };

// The flag of the StopScope that the calling thread is in, if any.
thread_local std::shared_ptr<const std::atomic<bool>> currentStop;

// The transfer runs on a thread of its own; the caller's local event loop
// ends when it is back.
BlockingHttp::Reply run(HttpTransfer::Request request)
{
    if (request.timeout.count() <= 0)
        request.timeout = std::chrono::milliseconds(timeoutMs.load());
    request.stop = currentStop;
    BlockingHttp::Reply reply;
    QEventLoop loop;
    std::thread worker([&] {
        reply = HttpTransfer(request).perform();
        // Queued, so a quit that comes before the loop runs still ends it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    // A bound passed is logged here, with the address but not its query.
    if (reply.tooLarge || reply.refused)
        LOG(ERROR) << qUtf8Printable(reply.errorString) << ", 已中止请求: "
                   << qUtf8Printable(BlockingHttp::loggable(reply.url));
    return reply;
}

} // namespace

BlockingHttp::StopScope::StopScope(std::shared_ptr<const std::atomic<bool>> stop)
    : previous(std::exchange(currentStop, std::move(stop)))
{
}

BlockingHttp::StopScope::~StopScope()
{
    currentStop = std::move(previous);
}

BlockingHttp::Reply BlockingHttp::get(const QString& url, qint64 maxBytes)
{
    Options options;
    options.maxBytes = maxBytes;
    return get(QUrl(url, QUrl::TolerantMode), options);
}

BlockingHttp::Reply BlockingHttp::get(const QUrl& url, const Options& options)
{
    HttpTransfer::Request request;
    request.url = url;
    request.maxBytes = options.maxBytes;
    request.timeout = options.timeout;
    request.maxRedirects = options.maxRedirects;
    request.bodyFile = options.bodyFile;
    request.diskMargin = options.diskMargin;
    request.pace = { options.paceWindow, options.paceBytesPerSecond };
    request.headers = options.headers;
    return run(request);
}

BlockingHttp::Reply BlockingHttp::post(
    const QString& url, const QByteArray& contentType, const QByteArray& body, qint64 maxBytes)
{
    HttpTransfer::Request request;
    request.url = QUrl(url);
    request.post = true;
    request.contentType = contentType;
    request.body = body;
    request.maxBytes = maxBytes;
    return run(request);
}

QString BlockingHttp::loggable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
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
