#pragma once

#include "endless_http_server.h"

#include <QByteArray>

// A gzip body of about 1 MB that inflates to 1 GiB of zero bytes: what a
// hostile server sends to make a client that inflates answers for it hold a
// gigabyte. Built once per process in well under a second.
namespace GzipBomb {

constexpr qint64 kInflatedSize = qint64(1) << 30;

const QByteArray& body();

// Whether a server sends the bomb only to a request that asks for gzip, as
// the protocol wants, or to every request.
enum class Sends { WhenAsked, Regardless };

// The answer of such a server (for EndlessHttpServer): the bomb with
// "Content-Encoding: gzip", or, to a request that does not take gzip, the
// gigabyte it inflates to, plain and without end. announceLength: whether
// the head gives the body's length.
EndlessHttpServer::Answer answer(const QByteArray& request, Sends sends, bool announceLength);

} // namespace GzipBomb
