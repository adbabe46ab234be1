#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <functional>

// The sockets of the tests' own servers on the loopback interface, each run
// on threads of its own so that it serves while the test's thread waits in a
// blocking request.
namespace LoopbackSockets {

// A listening socket on 127.0.0.1 at a free port (in port); throws when none
// can be had. what names the server in the exception.
int listen(quint16& port, const char* what);

// A port of 127.0.0.1 that nothing listens on (one just given back): a
// connection to it is refused.
quint16 closedPort();

// Whether the descriptor is ready within 100 ms: short, so that a serving
// loop looks at its stop flag often.
bool ready(int fd, short events);

// Reads from the connection until data holds a whole request head (up to
// its empty line; what came after it stays in data too), at most about
// most bytes; false when the peer went, the bound was passed or stopping.
bool readHead(int fd, const std::atomic<bool>& stopping, QByteArray& data, int most = 64 * 1024);

// A connection to the address and port; -1 on failure.
int connect(const QHostAddress& address, quint16 port);

// Serves every connection on a thread of its own until stopping, then waits
// for them all; each connection is closed after handle.
void serveEach(int listener, const std::atomic<bool>& stopping, const std::function<void(int)>& handle);

} // namespace LoopbackSockets
