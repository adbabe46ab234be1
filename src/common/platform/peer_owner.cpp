#include "peer_owner.h"

#include "socket_tables.h"

#include <glog/logging.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// The kernel answers a socket-diagnostics request while it is being sent;
// the time-out only guards against a kernel that does not.
constexpr suseconds_t kAnswerTimeoutUs = 250 * 1000;

std::atomic<PeerOwner::ChannelFault> channelFault { PeerOwner::ChannelFault::None };

// The peer's end of a connected socket: its own end is our peer's address,
// its far end is ours. Both ends of a v4-mapped connection are taken as
// IPv4: the kernel keeps such sockets with the IPv4 ones, whatever family
// the peer opened.
bool peerEnd(int fd, SocketEnd& end)
{
    sockaddr_storage local {};
    sockaddr_storage peer {};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || local.ss_family != peer.ss_family)
        return false;
    if (local.ss_family == AF_INET) {
        const auto& own = reinterpret_cast<const sockaddr_in&>(local);
        const auto& far = reinterpret_cast<const sockaddr_in&>(peer);
        end.family = AF_INET;
        end.own[0] = far.sin_addr.s_addr;
        end.ownPort = far.sin_port;
        end.far[0] = own.sin_addr.s_addr;
        end.farPort = own.sin_port;
        return true;
    }
    if (local.ss_family != AF_INET6)
        return false;
    const auto& own = reinterpret_cast<const sockaddr_in6&>(local);
    const auto& far = reinterpret_cast<const sockaddr_in6&>(peer);
    end.ownPort = far.sin6_port;
    end.farPort = own.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&own.sin6_addr) && IN6_IS_ADDR_V4MAPPED(&far.sin6_addr)) {
        end.family = AF_INET;
        std::memcpy(&end.own[0], far.sin6_addr.s6_addr + 12, 4);
        std::memcpy(&end.far[0], own.sin6_addr.s6_addr + 12, 4);
        return true;
    }
    end.family = AF_INET6;
    std::memcpy(end.own, far.sin6_addr.s6_addr, 16);
    std::memcpy(end.far, own.sin6_addr.s6_addr, 16);
    return true;
}

SocketEnd otherEnd(const SocketEnd& end)
{
    SocketEnd other = end;
    std::memcpy(other.own, end.far, sizeof other.own);
    other.ownPort = end.farPort;
    std::memcpy(other.far, end.own, sizeof other.far);
    other.farPort = end.ownPort;
    return other;
}

struct Answer
{
    enum Kind
    {
        Found, // the kernel answered with a socket
        NotFound, // the kernel knows no such socket
        Failed, // no answer to go by; cause says why
    };
    Kind kind = Failed;
    inet_diag_msg socket {};
    std::string cause;
};

Answer failed(const std::string& cause)
{
    Answer answer;
    answer.cause = cause;
    return answer;
}

// The kernel's socket-diagnostics channel of one thread, opened on first use:
// opening one for every look-up would cost as much as the look-up itself.
class DiagnosticsChannel
{
public:
    DiagnosticsChannel() = default;
    ~DiagnosticsChannel() { closeChannel(); }
    DiagnosticsChannel(const DiagnosticsChannel&) = delete;
    DiagnosticsChannel& operator=(const DiagnosticsChannel&) = delete;

    // The socket whose ends are `end`, asked for by its key.
    Answer ask(const SocketEnd& end)
    {
        const PeerOwner::ChannelFault fault = channelFault.load();
        if (fd >= 0 && fault != openedUnder)
            closeChannel();
        if (fd < 0 && !open(fault))
            return failed(std::string("无法打开: ") + std::strerror(errno));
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
        inet_diag_req_v2& request = message.body;
        request.sdiag_family = __u8(end.family);
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = ~0u;
        request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        std::memcpy(request.id.idiag_src, end.own, sizeof end.own);
        request.id.idiag_sport = end.ownPort;
        std::memcpy(request.id.idiag_dst, end.far, sizeof end.far);
        request.id.idiag_dport = end.farPort;
        if (fault == PeerOwner::ChannelFault::ErrorAnswer)
            request.sdiag_family = 255; // above every family's number
        if (fault == PeerOwner::ChannelFault::NothingFound)
            request.id.idiag_sport = request.id.idiag_dport = 0;
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
            != ssize_t(sizeof message))
            return failed(std::string("无法发送: ") + std::strerror(errno));
        // The answer to an earlier look-up that timed out may come first.
        for (int reads = 0; reads < 4; ++reads) {
            alignas(nlmsghdr) char buffer[8192];
            sockaddr_nl sender {};
            socklen_t senderSize = sizeof sender;
            const ssize_t size
                = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (size <= 0)
                return failed(std::string("没有回答: ") + std::strerror(size < 0 ? errno : EPIPE));
            if (sender.nl_pid != 0)
                continue;
            int left = int(size);
            for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_seq == sequence)
                    return answerIn(*header);
            }
        }
        return failed("没有回答");
    }

private:
    bool open(PeerOwner::ChannelFault fault)
    {
        // MAX_LINKS: one past the last kind of channel the kernel knows.
        const int protocol = fault == PeerOwner::ChannelFault::CannotOpen ? MAX_LINKS : NETLINK_SOCK_DIAG;
        fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
        if (fd < 0)
            return false;
        openedUnder = fault;
        const timeval timeout { 0, kAnswerTimeoutUs };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return true;
    }

    void closeChannel()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    static Answer answerIn(const nlmsghdr& header)
    {
        if (header.nlmsg_type == NLMSG_ERROR && header.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(&header))->error;
            // No such socket. A kernel without the TCP handler says the
            // same for every socket; the caller tells them apart.
            if (error == ENOENT) {
                Answer answer;
                answer.kind = Answer::NotFound;
                return answer;
            }
            return failed(std::string("回答错误: ") + std::strerror(error));
        }
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return failed("回答无法识别");
        Answer answer;
        answer.kind = Answer::Found;
        answer.socket = *static_cast<const inet_diag_msg*>(NLMSG_DATA(&header));
        return answer;
    }

    int fd = -1;
    PeerOwner::ChannelFault openedUnder = PeerOwner::ChannelFault::None;
    __u32 sequence = 0;
};

// Each reason once, however many connections meet it: a flood of
// connections must not fill the log.
std::mutex loggedMutex;
std::set<std::string> logged;

void logOnce(const std::string& line)
{
    const std::lock_guard<std::mutex> lock(loggedMutex);
    // The reasons are few (an error text each); the bound only guards the memory.
    if (logged.size() >= 32 || !logged.insert(line).second)
        return;
    LOG(WARNING) << line;
}

} // namespace

std::optional<uid_t> PeerOwner::userOf(qintptr socketDescriptor)
{
    SocketEnd peer;
    if (socketDescriptor < 0 || !peerEnd(int(socketDescriptor), peer))
        return std::nullopt;
    thread_local DiagnosticsChannel channel;
    const Answer answer = channel.ask(peer);
    if (answer.kind == Answer::Found) {
        // A look-up that matches no connection falls back to a listening
        // socket: neither it nor the remains of a closed one count.
        if (answer.socket.id.idiag_sport != peer.ownPort || answer.socket.id.idiag_dport != peer.farPort
            || !SocketTables::heldByAProcess(answer.socket.idiag_state, answer.socket.idiag_inode))
            return std::nullopt;
        return uid_t(answer.socket.idiag_uid);
    }
    std::string cause = answer.cause;
    if (answer.kind == Answer::NotFound) {
        // Either the peer's end is gone, or the kernel finds no socket at
        // all: our own end of the connection, which this process holds,
        // tells which.
        const Answer own = channel.ask(otherEnd(peer));
        if (own.kind == Answer::Found)
            return std::nullopt;
        cause = own.kind == Answer::NotFound ? "连本进程的连接也找不到" : own.cause;
    }
    logOnce("套接字诊断不可用 (" + cause + "), 改从 /proc/net/tcp 查找连接的用户");
    std::string error;
    const std::optional<uid_t> owner = SocketTables::ownerOf(peer, error);
    if (!error.empty())
        logOnce("连接表也无法读取, 无法确认连接的用户: " + error);
    return owner;
}

bool PeerOwner::isCurrentUser(qintptr socketDescriptor)
{
    const std::optional<uid_t> owner = userOf(socketDescriptor);
    return owner && *owner == ::geteuid();
}

void PeerOwner::setChannelFault(ChannelFault fault)
{
    channelFault = fault;
    // Each test's failures are logged as a new process would log them.
    const std::lock_guard<std::mutex> lock(loggedMutex);
    logged.clear();
}
