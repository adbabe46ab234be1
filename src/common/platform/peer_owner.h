#pragma once

#include <QtGlobal>

#include <sys/types.h>

#include <optional>

// Stand-in for the IP helper's look-up of a TCP connection's owning process
// (GetExtendedTcpTable): who opened the other end of a connection that runs
// over this machine's loopback. One exact look-up of that end by the
// connection's addresses and ports through the kernel's socket-diagnostics
// channel, so it costs the same however many sockets the machine holds.
// Where that channel cannot be had (a kernel without it, a sandbox that
// refuses netlink sockets), the kernel's text tables of TCP sockets are
// searched for that one end instead, and the reason is logged once.
class PeerOwner
{
public:
    PeerOwner() = delete;

    // The user id of the process that opened the peer's end of this
    // connected socket; nothing when that end is not on this machine, no
    // longer open, or cannot be found either way.
    static std::optional<uid_t> userOf(qintptr socketDescriptor);
    // Whether the peer's end belongs to the user this process runs as; false
    // when its owner cannot be told.
    static bool isCurrentUser(qintptr socketDescriptor);

    // For tests: the kernel's diagnostics channel fails as it does where it
    // is withheld. The failures are the kernel's own: a channel of a kind it
    // does not know cannot be opened; a request for a family it has no
    // handler for gets an error answer; a key that matches no socket finds
    // nothing. Each setting logs the reasons afresh.
    enum class ChannelFault
    {
        None,
        CannotOpen,
        ErrorAnswer,
        NothingFound,
    };
    static void setChannelFault(ChannelFault fault);
};
