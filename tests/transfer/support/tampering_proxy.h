#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A proxy on 127.0.0.1 in front of a real HTTP server: it passes every byte
// on as it came, except that it flips one byte in the body of the first
// request that the test picks, as a faulty link or middlebox would. Requests
// are read by their Content-Length (the transfer programs send no chunked
// bodies); answers pass back untouched. It runs on a thread of its own; pick
// runs there.
class TamperingProxy
{
public:
    using Pick = std::function<bool(const QByteArray& method, const QByteArray& target)>;

    TamperingProxy(quint16 upstreamPort, Pick pick);
    ~TamperingProxy();

    QString endpoint() const;
    // How many request bodies were changed so far (0 or 1).
    int tampered() const;

private:
    class Thread;
    std::unique_ptr<Thread> thread;
};
