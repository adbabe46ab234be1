#include "socket_tables.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// "%08X:%04X" for IPv4, "%08X%08X%08X%08X:%04X" for IPv6: each word of the
// address as the kernel holds it in memory, the port in host order; the
// tables write each end so.
std::string endText(const uint32_t (&address)[4], uint16_t port, bool v6)
{
    char text[48];
    if (v6)
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", address[0], address[1], address[2], address[3],
            unsigned(ntohs(port)));
    else
        std::snprintf(text, sizeof text, "%08X:%04X", address[0], unsigned(ntohs(port)));
    return text;
}

// " own far ", as a table line holds a connection's two ends.
std::string endsText(const uint32_t (&own)[4], uint16_t ownPort, const uint32_t (&far)[4], uint16_t farPort, bool v6)
{
    return " " + endText(own, ownPort, v6) + " " + endText(far, farPort, v6) + " ";
}

// An IPv4 address as an IPv6 socket sees it (::ffff:a.b.c.d).
void mapped(const uint32_t (&v4)[4], uint32_t (&v6)[4])
{
    in6_addr address {};
    address.s6_addr[10] = 0xff;
    address.s6_addr[11] = 0xff;
    std::memcpy(address.s6_addr + 12, &v4[0], 4);
    std::memcpy(v6, address.s6_addr, 16);
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The line of `table` whose ends are `ends` (" own far "): one pass over the
// table, comparing text, so that a long table costs a read and no parsing.
std::optional<uid_t> findIn(const char* table, const std::string& ends, std::string& error)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(table, "re"));
    if (!file) {
        error = std::string(table) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    char line[512];
    while (std::fgets(line, sizeof line, file.get())) {
        const char* match = std::strstr(line, ends.c_str());
        if (!match)
            continue;
        // "st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
        unsigned state = 0;
        unsigned long uid = 0;
        unsigned long inode = 0;
        if (std::sscanf(match + ends.size(), "%x %*x:%*x %*x:%*x %*x %lu %*d %lu", &state, &uid, &inode) != 3)
            return std::nullopt;
        if (!SocketTables::heldByAProcess(state, inode))
            return std::nullopt;
        return uid_t(uid);
    }
    return std::nullopt;
}

} // namespace

bool SocketTables::heldByAProcess(unsigned tcpState, unsigned long inode)
{
    if (inode == 0)
        return false;
    switch (tcpState) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_CLOSING:
    case TCP_LAST_ACK:
        return true;
    default:
        return false;
    }
}

std::optional<uid_t> SocketTables::ownerOf(const SocketEnd& end, std::string& error)
{
    if (end.family == AF_INET6)
        return findIn("/proc/net/tcp6", endsText(end.own, end.ownPort, end.far, end.farPort, true), error);
    if (end.family != AF_INET)
        return std::nullopt;
    const std::optional<uid_t> owner
        = findIn("/proc/net/tcp", endsText(end.own, end.ownPort, end.far, end.farPort, false), error);
    if (owner)
        return owner;
    // An IPv6 socket that reached an IPv4 address is listed with the IPv6
    // ones, both ends mapped.
    uint32_t own[4];
    uint32_t far[4];
    mapped(end.own, own);
    mapped(end.far, far);
    return findIn("/proc/net/tcp6", endsText(own, end.ownPort, far, end.farPort, true), error);
}
