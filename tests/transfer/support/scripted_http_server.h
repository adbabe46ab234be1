#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

struct ScriptedRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct ScriptedResponse
{
    ScriptedResponse(int status = 200, QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = {})
        : status(status)
        , headers(std::move(headers))
        , body(std::move(body))
    {
    }

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The Content-Length announced; when it exceeds the body, the connection
    // is closed after the body, mid-answer. -1: the body's size.
    qint64 contentLength = -1;
    // Close the connection without any answer.
    bool drop = false;
    // Take the request and never answer it; the connection stays open.
    bool silent = false;
    // With a contentLength beyond the body: keep the connection open after
    // the body and send nothing more, instead of closing it.
    bool stallAfterBody = false;
    int delayMs = 0;
    // Sent after the body, one every pieceDelayMs, as a server that keeps a
    // slow answer alive does; the Content-Length counts them.
    QList<QByteArray> laterPieces;
    int pieceDelayMs = 0;
};

// A small HTTP/1.1 server on 127.0.0.1 that answers each request as a test
// script says, for the odd answers a real server never gives. It runs on a
// thread of its own, so it answers while the test waits for a child process;
// the handler runs on that thread.
class ScriptedHttpServer
{
public:
    using Handler = std::function<ScriptedResponse(const ScriptedRequest&)>;

    explicit ScriptedHttpServer(Handler handler);
    // A server that takes at most bytesPerTick bytes of each connection every
    // 10 ms, through a narrow receive window: a client's upload keeps moving,
    // slowly, for as long as its body lasts.
    ScriptedHttpServer(Handler handler, int bytesPerTick);
    ~ScriptedHttpServer();

    quint16 port() const;
    QString url(const QString& path) const;
    // Every complete request so far, in arrival order.
    QList<ScriptedRequest> requests() const;

    // A partial-content answer for the Range of request over data, as a
    // conforming server gives it.
    static ScriptedResponse rangeAnswer(const QByteArray& data, const ScriptedRequest& request);

private:
    class Thread;
    std::unique_ptr<Thread> thread;
};
