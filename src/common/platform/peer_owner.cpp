#include "peer_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace {

// The kernel answers a socket-diagnostics request while it is being sent;
// the time-out only guards against a kernel that does not.
constexpr suseconds_t kAnswerTimeoutUs = 250 * 1000;

bool isV4Mapped(const in6_addr& address)
{
    return IN6_IS_ADDR_V4MAPPED(&address);
}

// The look-up key of the peer's socket: its own end is our peer's address,
// its far end is ours. Both ends of a v4-mapped connection are asked for as
// IPv4: the kernel keeps such sockets with the IPv4 ones, whatever family the
// peer opened.
bool peerSocketId(int fd, inet_diag_req_v2& request)
{
    sockaddr_storage local {};
    sockaddr_storage peer {};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || local.ss_family != peer.ss_family)
        return false;
    inet_diag_sockid& id = request.id;
    if (local.ss_family == AF_INET) {
        const auto& own = reinterpret_cast<const sockaddr_in&>(local);
        const auto& far = reinterpret_cast<const sockaddr_in&>(peer);
        request.sdiag_family = AF_INET;
        id.idiag_src[0] = far.sin_addr.s_addr;
        id.idiag_sport = far.sin_port;
        id.idiag_dst[0] = own.sin_addr.s_addr;
        id.idiag_dport = own.sin_port;
        return true;
    }
    if (local.ss_family != AF_INET6)
        return false;
    const auto& own = reinterpret_cast<const sockaddr_in6&>(local);
    const auto& far = reinterpret_cast<const sockaddr_in6&>(peer);
    id.idiag_sport = far.sin6_port;
    id.idiag_dport = own.sin6_port;
    if (isV4Mapped(own.sin6_addr) && isV4Mapped(far.sin6_addr)) {
        request.sdiag_family = AF_INET;
        std::memcpy(&id.idiag_src[0], far.sin6_addr.s6_addr + 12, 4);
        std::memcpy(&id.idiag_dst[0], own.sin6_addr.s6_addr + 12, 4);
        return true;
    }
    request.sdiag_family = AF_INET6;
    std::memcpy(id.idiag_src, far.sin6_addr.s6_addr, 16);
    std::memcpy(id.idiag_dst, own.sin6_addr.s6_addr, 16);
    return true;
}

// Only a socket that a process still holds counts. The remains of a closed
// connection (TIME_WAIT, or FIN_WAIT2 after its owner closed it) have no file
// and are reported with user id 0, which must not pass for root's; nor does a
// listening socket, which the look-up falls back to when no connection
// matches.
bool heldByAProcess(const inet_diag_msg& answer)
{
    if (answer.idiag_inode == 0)
        return false;
    switch (answer.idiag_state) {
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

// The answer about the socket asked for; nothing for an error answer (no
// such socket) or anything else.
std::optional<uid_t> ownerIn(const nlmsghdr& header, const inet_diag_req_v2& request)
{
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(&header));
    if (answer->id.idiag_sport != request.id.idiag_sport || answer->id.idiag_dport != request.id.idiag_dport
        || !heldByAProcess(*answer))
        return std::nullopt;
    return uid_t(answer->idiag_uid);
}

// The kernel's socket-diagnostics channel of one thread, opened on first use:
// opening one for every look-up would cost as much as the look-up itself.
class DiagnosticsChannel
{
public:
    DiagnosticsChannel()
        : fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
    {
        const timeval timeout { 0, kAnswerTimeoutUs };
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~DiagnosticsChannel()
    {
        if (fd >= 0)
            ::close(fd);
    }
    DiagnosticsChannel(const DiagnosticsChannel&) = delete;
    DiagnosticsChannel& operator=(const DiagnosticsChannel&) = delete;

    std::optional<uid_t> ask(const inet_diag_req_v2& request)
    {
        if (fd < 0)
            return std::nullopt;
        struct
        {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } message {};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        // Without NLM_F_DUMP the kernel looks the one socket up by its key.
        message.header.nlmsg_flags = NLM_F_REQUEST;
        message.header.nlmsg_seq = ++sequence;
        message.body = request;
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
            != ssize_t(sizeof message))
            return std::nullopt;
        // The answer to an earlier look-up that timed out may come first.
        for (int reads = 0; reads < 4; ++reads) {
            alignas(nlmsghdr) char buffer[8192];
            sockaddr_nl sender {};
            socklen_t senderSize = sizeof sender;
            const ssize_t size
                = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (size <= 0)
                return std::nullopt;
            if (sender.nl_pid != 0)
                continue;
            int left = int(size);
            for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_seq == sequence)
                    return ownerIn(*header, request);
            }
        }
        return std::nullopt;
    }

private:
    const int fd;
    __u32 sequence = 0;
};

} // namespace

std::optional<uid_t> PeerOwner::userOf(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    inet_diag_req_v2 request {};
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!peerSocketId(int(socketDescriptor), request))
        return std::nullopt;
    thread_local DiagnosticsChannel channel;
    return channel.ask(request);
}

bool PeerOwner::isCurrentUser(qintptr socketDescriptor)
{
    const std::optional<uid_t> owner = userOf(socketDescriptor);
    return owner && *owner == ::geteuid();
}
