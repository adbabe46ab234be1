// One blocking request as the client makes it, in a process of its own, for
// what a test cannot change in its own process: the locale the toolkit reads
// once, a network and a name resolver of the probe's own.
//   http_probe URL [--post] [--timeout-ms N] [--silent-resolver SECONDS]
// --silent-resolver: in a network and a mount table of its own, names are
// looked up at a loopback server that takes every query and answers none;
// the system's resolver waits SECONDS for it. Exits with 77 where this
// process may not have them.
// Prints one JSON object: failed, timedOut, refused, errorString,
// httpStatus, body and elapsedMs.
#include "blocking_http.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kNoNamespaces = 77;

bool fail(const char* step)
{
    std::fprintf(stderr, "no network of its own: %s: %s\n", step, std::strerror(errno));
    return false;
}

// Before any thread starts: the namespaces are the calling thread's.
bool silentResolver(int seconds)
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return fail("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("private mounts");
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback {};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        return fail("loopback");
    loopback.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return fail("loopback up");
    ::close(control);
    // Bound and never read: queries are taken and never answered. (Without
    // it they would be refused at once.) It lives as long as the process.
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return fail("resolver socket");
    const char* temp = std::getenv("TMPDIR");
    std::string file = std::string(temp && *temp ? temp : "/tmp") + "/resolv.conf.XXXXXX";
    const int fd = ::mkstemp(&file[0]);
    const std::string text = "nameserver 127.0.0.1\noptions timeout:" + std::to_string(seconds) + " attempts:1\n";
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    const bool mounted = written && ::mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    const int error = errno;
    ::unlink(file.c_str());
    errno = error;
    return mounted || fail("resolv.conf");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: http_probe URL [--post] [--timeout-ms N] [--silent-resolver SECONDS]\n");
        return 2;
    }
    bool post = false;
    qint64 timeoutMs = 30000;
    for (int i = 2; i < argc; ++i) {
        const QByteArray word(argv[i]);
        if (word == "--post")
            post = true;
        else if (word == "--timeout-ms" && i + 1 < argc)
            timeoutMs = QByteArray(argv[++i]).toLongLong();
        else if (word == "--silent-resolver" && i + 1 < argc && !silentResolver(std::atoi(argv[++i])))
            return kNoNamespaces;
    }
    QCoreApplication app(argc, argv);
    BlockingHttp::setTimeout(std::chrono::milliseconds(timeoutMs));
    const QString url = QString::fromLocal8Bit(argv[1]);
    QElapsedTimer clock;
    clock.start();
    const BlockingHttp::Reply reply = post
        ? BlockingHttp::post(url, "application/x-www-form-urlencoded", "uid=7", 1 << 20)
        : BlockingHttp::get(url, 1 << 20);
    const QJsonObject result {
        { "failed", reply.failed },
        { "timedOut", reply.timedOut },
        { "refused", reply.refused },
        { "errorString", reply.errorString },
        { "httpStatus", reply.httpStatus },
        { "body", QString::fromUtf8(reply.body) },
        { "elapsedMs", double(clock.elapsed()) },
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    // A lookup left to end by itself is still running: it must not meet the
    // statics' destruction.
    std::_Exit(0);
}
