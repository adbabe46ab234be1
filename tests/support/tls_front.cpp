/*
 * Puts TLS in front of a plain server on loopback: each connection is decrypted, its bytes go to
 * the origin port, and the answer goes back encrypted. One self-signed certificate, made on first
 * use, serves every front in the process. trustInThisProcess() mounts that same certificate over
 * the system's bundle of authorities, so that a client reading the bundle accepts the fronts. A
 * background thread accepts connections and handle() carries each until one side ends or the front
 * stops.
 */
#include "tls_front.h"

#include "loopback_sockets.h"
#include "small_disk.h"
#include "test_env.h"

#include <QFile>
#include <QProcess>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// The bundle libcurl reads (its build's default).
const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// A certificate and key made once per process; empty paths when openssl
// could not make them.
struct Credentials
{
    QString certificate;
    QString key;
};

// The static is initialised once, even with several threads calling, and a failure is kept as
// well: later calls get the empty paths without another try.
const Credentials& credentials()
{
    static const Credentials made = [] {
        const QString dir = TestEnv::freshDir("tls");
        Credentials paths { dir + "/cert.pem", dir + "/key.pem" };
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // -nodes leaves the key without a passphrase, so loading it asks for nothing. The names
        // listed limit the hosts a verifying client accepts: "a.vtl.test" matches the wildcard,
        // "a.b.vtl.test" does not.
        openssl.start("openssl",
            { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                "-subj", "/CN=vtl-test", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:*.vtl.test",
                "-keyout", paths.key, "-out", paths.certificate });
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return Credentials {};
        return paths;
    }();
    return made;
}

} // namespace

TlsFront::TlsFront(quint16 originPort)
    : origin(originPort)
{
    const Credentials& files = credentials();
    context = SSL_CTX_new(TLS_server_method());
    if (files.certificate.isEmpty() || !context
        || SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(files.certificate).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(files.key).constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("TLS front: no certificate (is openssl installed?)");
    listener = LoopbackSockets::listen(listening, "TLS front");
    // Started only after the context and listener are ready, since handle() needs the context for
    // its first client.
    thread = std::thread(
        [this] { LoopbackSockets::serveEach(listener, stopping, [this](int client) { handle(client); }); });
}

TlsFront::~TlsFront()
{
    stopping = true;
    thread.join();
    ::close(listener);
    SSL_CTX_free(context);
}

QString TlsFront::url(const QString& host, const QString& path) const
{
    return QStringLiteral("https://%1:%2%3").arg(host).arg(listening).arg(path);
}

// Success is remembered, so later calls do not stack a second mount; a failure is not, and the
// next call tries again. why is set only when the result is false.
bool TlsFront::trustInThisProcess(QString& why)
{
    static std::mutex mutex;
    static bool trusted = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (trusted)
        return true;
    if (!SmallDisk::mayMount()) {
        why = ::geteuid() != 0 ? "not root: the system's authorities cannot be replaced for the test alone"
                               : "no mount table of the tests' own";
        return false;
    }
    if (credentials().certificate.isEmpty()) {
        why = "openssl could not make a certificate";
        return false;
    }
    // The bind mount hides the real bundle behind the test certificate for everything that shares
    // this mount table, which is why mayMount() is asked first. From then on, readers of that path
    // find no other authority.
    if (::mount(QFile::encodeName(credentials().certificate).constData(), kSystemBundle, nullptr, MS_BIND, nullptr)
        != 0) {
        why = QStringLiteral("bind mount over %1: %2").arg(kSystemBundle, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    trusted = true;
    return true;
}

void TlsFront::handle(int client)
{
    // A client that never speaks TLS, or stops halfway through a record,
    // holds the connection no longer than this.
    const timeval patience { 10, 0 };
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, client);
    // The origin is contacted only after a successful handshake; otherwise upstream stays -1, the
    // loop is skipped and only the clean-up runs.
    const int upstream
        = SSL_accept(tls) == 1 ? LoopbackSockets::connect(QHostAddress(QHostAddress::LocalHost), origin) : -1;
    bool clientOpen = upstream >= 0;
    bool upstreamOpen = upstream >= 0;
    char buffer[16384];
    while (!stopping && clientOpen && upstreamOpen) {
        // Bytes that TLS has already taken in are not seen by poll.
        const bool pending = SSL_pending(tls) > 0;
        // When TLS holds pending bytes, poll is skipped and revents stays 0, so that round reads
        // from the client alone.
        pollfd entries[2] = { { client, POLLIN, 0 }, { upstream, POLLIN, 0 } };
        if (!pending && ::poll(entries, 2, 100) <= 0)
            continue;
        if (pending || (entries[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const int got = SSL_read(tls, buffer, sizeof(buffer));
            if (got <= 0) {
                const int error = SSL_get_error(tls, got);
                // These two errors mean that no application data is ready yet, for instance when
                // the receive timeout passes within a record; they do not end the connection.
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    clientOpen = false;
            } else if (::send(upstream, buffer, size_t(got), MSG_NOSIGNAL) != got) {
                upstreamOpen = false;
            }
        }
        if (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(upstream, buffer, sizeof(buffer), 0);
            if (got <= 0 || SSL_write(tls, buffer, int(got)) != int(got))
                upstreamOpen = false;
        }
    }
    // The origin's answer ends with its connection: so does this one's.
    if (!clientOpen || !upstreamOpen)
        SSL_shutdown(tls);
    // SSL_set_fd does not hand over ownership, so this leaves the client descriptor open.
    SSL_free(tls);
    if (upstream >= 0)
        ::close(upstream);
    // OpenSSL's error queue belongs to the thread, and SSL_get_error consults it; leftovers could
    // distort a later result on the same thread.
    ERR_clear_error();
}
