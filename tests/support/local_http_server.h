#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

// A scripted HTTP server on 127.0.0.1 for tests: each path answers with the
// raw bytes given for it (status line, headers and body exactly as written),
// then the connection is closed. Unknown paths get a 404 with a length.
class LocalHttpServer : public QTcpServer
{
public:
    LocalHttpServer();

    void setRawResponse(const QByteArray& path, const QByteArray& response);
    // A 200 answer with an exact Content-Length.
    void setBody(const QByteArray& path, const QByteArray& body, const QByteArray& contentType = "text/plain");
    QString url(const QByteArray& path) const;
    QList<QByteArray> requestedPaths() const { return requested; }

private:
    void onConnection();

    QHash<QByteArray, QByteArray> responses;
    QList<QByteArray> requested;
};
