#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// One end of a TCP connection of this machine: the family it is kept under
// (AF_INET or AF_INET6), its own address and port and those of its far end.
// Addresses and ports in network order; an IPv4 address in the first word.
struct SocketEnd
{
    int family = 0;
    uint32_t own[4] {};
    uint16_t ownPort = 0;
    uint32_t far[4] {};
    uint16_t farPort = 0;
};

// The kernel's text tables of TCP sockets, /proc/net/tcp and /proc/net/tcp6:
// the slow way to a socket's owner (every socket of the machine is listed),
// for where the kernel cannot be asked for one socket.
class SocketTables
{
public:
    SocketTables() = delete;

    // The user id of the process that holds the socket `end` (a connection
    // in any state but its remains after closing); nothing when the tables
    // list no such socket, and also error when they cannot be read.
    static std::optional<uid_t> ownerOf(const SocketEnd& end, std::string& error);

    // Whether a socket in this TCP state is held by a process. The remains
    // of a closed connection (TIME_WAIT, or FIN_WAIT2 after its owner closed
    // it) have no file (inode 0) and are reported with user id 0, which must
    // not pass for root's; nor does a listening socket.
    static bool heldByAProcess(unsigned tcpState, unsigned long inode);
};
