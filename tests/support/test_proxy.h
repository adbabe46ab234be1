#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// An HTTP proxy on 127.0.0.1, as a user's network has one: a plain request
// comes to it with its whole address and is passed on, https and gRPC come
// by CONNECT and are tunnelled. Every host name leads to 127.0.0.1, where
// the suite's servers listen, so a name that nothing else can look up
// (".vtl.test") is reached through it alone. It keeps the head of every
// request that came to it. Each connection is served on a thread of its own,
// so it goes on while the test's thread waits in a blocking request.
class TestProxy
{
public:
    TestProxy();
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    // "http://127.0.0.1:<port>", with the user part when given.
    QString url(const QString& userInfo = QString()) const;

    // From now on, passes nothing on without these credentials (Basic); a
    // request without them is answered 407. An empty user asks for none.
    void requireCredentials(const QByteArray& user, const QByteArray& password);

    // From now on, answers CONNECT with this head (status line and headers,
    // without the empty line) instead of tunnelling; empty: tunnels again.
    void answerConnectWith(const QByteArray& head);

    // The first line of every request so far, in arrival order:
    // "GET http://host:port/path HTTP/1.1", "CONNECT host:port HTTP/1.1".
    QList<QByteArray> requestLines() const;
    // The whole head of every request so far.
    QList<QByteArray> heads() const;
    // Whether a request line holds the text.
    bool saw(const QByteArray& text) const;
    void clear();

private:
    void handle(int client);
    bool authorised(const QByteArray& head) const;

    quint16 port = 0;
    const int listener;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    QList<QByteArray> received;
    QByteArray credentials; // "Basic ..."; empty: none asked
    QByteArray connectAnswer;
    std::thread thread;
};
