#pragma once

#include <QtGlobal>

#include <sys/types.h>

#include <optional>

// Stand-in for the IP helper's look-up of a TCP connection's owning process
// (GetExtendedTcpTable): who opened the other end of a connection that runs
// over this machine's loopback. One exact look-up of that end by the
// connection's addresses and ports, so it costs the same however many
// sockets the machine holds.
class PeerOwner
{
public:
    PeerOwner() = delete;

    // The user id of the process that opened the peer's end of this
    // connected socket; nothing when that end is not on this machine, no
    // longer open, or the kernel cannot be asked.
    static std::optional<uid_t> userOf(qintptr socketDescriptor);
    // Whether the peer's end belongs to the user this process runs as; false
    // when its owner cannot be told.
    static bool isCurrentUser(qintptr socketDescriptor);
};
