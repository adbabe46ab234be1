#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// An HTTP server on 127.0.0.1 whose answers never end: to every request it
// sends the given status line and headers, then filler until the client goes
// away. It runs on a thread of its own, so it keeps sending while the test's
// thread waits inside a blocking request. It sends at most about 64 MB a
// second, so a client that reads without a limit grows, but not without bound
// within a test's time-out.
class EndlessHttpServer
{
public:
    explicit EndlessHttpServer(const QByteArray& head);
    ~EndlessHttpServer();

    EndlessHttpServer(const EndlessHttpServer&) = delete;
    EndlessHttpServer& operator=(const EndlessHttpServer&) = delete;

    QString url(const QString& path) const;
    // Body bytes sent so far, over all connections.
    qint64 sent() const { return sentBytes.load(); }
    int connections() const { return accepted.load(); }

private:
    void serve();
    void answer(int client);

    const QByteArray head;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<qint64> sentBytes { 0 };
    std::atomic<int> accepted { 0 };
    std::thread thread;
};
