#pragma once

#include <sys/types.h>

#include <optional>

class QAbstractSocket;

// Stand-in for the IP helper's table of TCP connections with their owning
// processes (GetExtendedTcpTable): who opened the other end of a connection
// that runs over this machine's loopback.
class PeerOwner
{
public:
    PeerOwner() = delete;

    // The user id of the process that opened the peer's end of this
    // connected socket; nothing when that end is not on this machine or no
    // longer open.
    static std::optional<uid_t> userOf(const QAbstractSocket& socket);
    // Whether the peer's end belongs to the user this process runs as; false
    // when its owner cannot be told.
    static bool isCurrentUser(const QAbstractSocket& socket);
};
