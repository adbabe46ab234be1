#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

// A web link that carries the account token is not handed to the browser as
// it is: the browser's command line can be read by every local user. The
// browser gets a one-shot address on the loopback interface instead, whose
// path nobody can guess, and is sent on from there to the link. Every
// browser can open such an address, also one packaged with a /tmp of its
// own (snap, Flatpak), which a file in the user's temporary folder is not.
//
// An address answers once, only to a connection opened by a program of the
// user this process runs as, and only until it expires; anything else (a
// wrong path, another user, a second fetch, a late one) gets no link. The
// listener is open only while an address waits to be fetched.
//
// GUI thread: the listener and its connections live on the thread that
// makes the object.
class LinkHandover : public QTcpServer
{
    Q_OBJECT

public:
    explicit LinkHandover(QObject* parent = nullptr);

    // The one the client hands its links over through; it lives until the
    // process ends.
    static LinkHandover* instance();

    // Whether the link carries the account token, in its query or in the
    // query of its fragment (the walk-through site's links keep it there).
    static bool needed(const QUrl& link);

    // A new address that sends the browser on to link; an empty one, with
    // the reason in error, when the listener cannot be opened.
    QUrl offer(const QUrl& link, QString& error);
    // The address will not be fetched (the desktop could not open it).
    void withdraw(const QUrl& address);

    // How many addresses wait to be fetched.
    int pendingCount() const { return offers.size(); }

    // A browser fetches its address at once; one minute leaves room for a
    // browser that has to start first.
    static constexpr std::chrono::milliseconds defaultExpiry { std::chrono::minutes(1) };
    std::chrono::milliseconds expiry() const { return expiresAfter; }
    // For the addresses offered from now on (tests inject a short time).
    void setExpiry(std::chrono::milliseconds after) { expiresAfter = after; }

signals:
    // The last waiting address was fetched, withdrawn or expired.
    void sglSettled();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Offer
    {
        QByteArray location;
        QDeadlineTimer deadline;
    };

    void drop(const QByteArray& path);
    // The answer to one request head: a redirect for a waiting address,
    // which it takes away, and a plain refusal for anything else.
    QByteArray answer(const QByteArray& head);

    QHash<QByteArray, Offer> offers; // by path
    std::chrono::milliseconds expiresAfter = defaultExpiry;
};
