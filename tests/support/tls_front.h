#pragma once

#include <QString>

#include <atomic>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

// A TLS end on 127.0.0.1 in front of a plain server of the test's: what
// comes in over TLS goes to that server's port as it is, and its answer
// back, so the server's raw answers (a redirect to http among them) arrive
// over https. Its certificate names 127.0.0.1, localhost and every name
// under ".vtl.test". Each connection is served on a thread of its own.
class TlsFront
{
public:
    // originPort 0: set later, before the first connection.
    explicit TlsFront(quint16 originPort = 0);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    quint16 port() const { return listening; }
    void setOrigin(quint16 originPort) { origin = originPort; }
    // "https://<host>:<port><path>".
    QString url(const QString& host, const QString& path) const;

    // Makes the front's certificate the one authority that libcurl trusts in
    // this process and its children: the system's bundle is replaced by it
    // in the process's own mount table, nothing outside it changes (root
    // only). False, with the reason, where that cannot be done.
    static bool trustInThisProcess(QString& why);

private:
    void handle(int client);

    std::atomic<quint16> origin;
    SSL_CTX* context = nullptr;
    int listener = -1;
    quint16 listening = 0;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
