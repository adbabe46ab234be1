#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// An HTTP server on 127.0.0.1 whose answers never end: to every request it
// sends the given status line and headers, then filler until the client goes
// away. It runs on a thread of its own, so it keeps sending while the test's
// thread waits inside a blocking request. It sends at most about 64 MB a
// second, so a client that reads without a limit grows, but not without bound
// within a test's time-out. A responder may instead choose each answer from
// its request, with a body of its own that then ends or goes on as filler.
class EndlessHttpServer
{
public:
    struct Answer
    {
        Answer(QByteArray head = {}, QByteArray body = {}, bool endless = true, QByteArray filler = {},
            std::chrono::milliseconds pace = std::chrono::milliseconds(1))
            : head(std::move(head)), body(std::move(body)), endless(endless), filler(std::move(filler)), pace(pace)
        {
        }

        QByteArray head; // status line and headers, up to the empty line
        QByteArray body;
        bool endless = true; // filler after the body until the client goes away
        QByteArray filler; // sent over and over; empty: 64 KiB of blanks
        std::chrono::milliseconds pace { 1 }; // the pause after each filler
    };
    // Called on the server's thread with the request's head.
    using Responder = std::function<Answer(const QByteArray& request)>;

    explicit EndlessHttpServer(const QByteArray& head);
    explicit EndlessHttpServer(Responder responder);
    ~EndlessHttpServer();

    EndlessHttpServer(const EndlessHttpServer&) = delete;
    EndlessHttpServer& operator=(const EndlessHttpServer&) = delete;

    QString url(const QString& path) const;
    // Body bytes sent so far, over all connections.
    qint64 sent() const { return sentBytes.load(); }
    int connections() const { return accepted.load(); }
    // Connections that the client closed while their answer was still
    // being sent.
    int hangUps() const { return hungUp.load(); }
    // The head of every request so far, in arrival order.
    QList<QByteArray> requests() const;
    // The value of one header of a request's head; empty when absent.
    static QByteArray header(const QByteArray& request, const QByteArray& name);

private:
    void serve();
    void answer(int client);
    bool sendAll(int client, const QByteArray& bytes);
    static bool closedByClient(int client, std::chrono::milliseconds pace);
    void closeGently(int client);

    const Responder responder;
    mutable std::mutex mutex;
    QList<QByteArray> received;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<qint64> sentBytes { 0 };
    std::atomic<int> accepted { 0 };
    std::atomic<int> hungUp { 0 };
    std::thread thread;
};
