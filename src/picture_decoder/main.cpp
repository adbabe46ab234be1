// The client's picture decoder: decodes one picture from outside and hands
// back its pixels at the size it is shown at. It runs as a child of the
// client under kernel limits (address space, CPU, no files beyond its
// pipes), so that whatever a reader does inside costs this process and not
// the client; once its reader is loaded it seals itself to the system calls
// of a decode, so that it reaches no file, socket or other process
// (DecoderSeal). Past half of its CPU it takes only what the machine leaves
// idle. It takes the request as arguments (picture_wire.h) and the picture's
// file as its standard input, which it maps, and writes the answer on its
// standard output; its messages are a few lines at most.

#include "decoder_seal.h"
#include "picture_wire.h"
#include "shown_picture.h"

#include <QBuffer>
#include <QtGlobal>
#include <QImageReader>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <new>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(int code, const QByteArray& reason)
{
    const QByteArray line = reason + '\n';
    [[maybe_unused]] const ssize_t written = ::write(2, line.constData(), size_t(line.size()));
    ::_exit(code);
}

void outOfMemory()
{
    static const char line[] = "memory limit reached\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line, sizeof line - 1);
    ::_exit(PictureWire::kOutOfMemory);
}

// What the process maps now, its libraries and the reader's plug-in
// included, from /proc/self/status.
qint64 mappedBytes()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* line = std::strstr(text, "VmSize:");
    return line ? std::strtoll(line + 7, nullptr, 10) * 1024 : -1;
}

// A reader's warnings, one a chunk of a flood of chunks, are many MB: the
// first few are written, the rest counted away.
void boundedMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    static int written = 0;
    constexpr int kMaxMessages = 8;
    if (written >= kMaxMessages)
        return;
    ++written;
    const QByteArray line = message.toUtf8().left(200) + '\n';
    [[maybe_unused]] const ssize_t n = ::write(2, line.constData(), size_t(line.size()));
}

// The threads that decode, for the signal handler that lowers them.
pid_t threads[2] = {};

// An ordinary picture takes a small part of its CPU limit however busy the
// machine; a picture that takes more than half of it is let go on only with
// what the machine leaves idle. Linux keeps the priority a thread at a time.
void yieldToOthers(int)
{
    const sched_param none {};
    for (const pid_t thread : threads) {
        ::setpriority(PRIO_PROCESS, id_t(thread), 19);
        ::sched_setscheduler(thread, SCHED_IDLE, &none);
    }
}

void yieldAfterHalfTheCpu()
{
    struct rlimit cpu {};
    if (::getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_cur == RLIM_INFINITY)
        return;
    struct sigaction action {};
    action.sa_handler = yieldToOthers;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPROF, &action, nullptr);
    // ITIMER_PROF counts the CPU of all the process's threads.
    const auto half = std::chrono::milliseconds(cpu.rlim_cur * 500);
    struct itimerval timer {};
    timer.it_value.tv_sec = time_t(half.count() / 1000);
    timer.it_value.tv_usec = suseconds_t(half.count() % 1000 * 1000);
    ::setitimer(ITIMER_PROF, &timer, nullptr);
}

bool setLimit(int resource, rlim_t value)
{
    const struct rlimit bound
    {
        value, value
    };
    return ::setrlimit(resource, &bound) == 0;
}

// The picture's file, mapped within the allowance; its descriptor is closed.
QByteArray mapBody(const PictureWire::Request& request)
{
    struct stat file {};
    if (::fstat(0, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size != request.bodyBytes
        || request.bodyBytes <= 0)
        fail(PictureWire::kBadRequest, "the picture's file is not the one announced");
    void* mapped = ::mmap(nullptr, size_t(request.bodyBytes), PROT_READ, MAP_PRIVATE, 0, 0);
    if (mapped == MAP_FAILED)
        fail(errno == ENOMEM ? PictureWire::kOutOfMemory : PictureWire::kBadRequest,
            "the picture's file not mapped: " + QByteArray(std::strerror(errno)));
    ::close(0);
    // Read from the first byte to the last, mostly once.
    ::madvise(mapped, size_t(request.bodyBytes), MADV_SEQUENTIAL);
    return QByteArray::fromRawData(static_cast<const char*>(mapped), int(request.bodyBytes));
}

// The pool thread's event dispatcher made two eventfds for wake-ups no one
// sends it (it runs tasks, never an event loop); closed, the descriptors
// left are the standard ones. Nothing opens one after this, so no number is
// taken again; the dispatcher's own close of them as the decoder ends fails
// harmlessly.
void closeAllButStandard()
{
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
}

// From here on the process maps no more than its allowance beside what it
// has loaded, and opens nothing: its standard descriptors are all it holds.
// The picture's file is mapped before the seal, within the allowance.
QByteArray confine(const PictureWire::Request& request)
{
    // The reader's plug-in is loaded while files can still be opened.
    {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader probe(&empty, request.format);
        probe.setAutoDetectImageFormat(false);
        probe.canRead();
    }
    // The toolkit scales and converts large pictures on its thread pool. One
    // thread of it, started now and kept, does that work: once sealed the
    // decoder starts none. It has run a first task before the seal, so the
    // C library's start of it (rseq, its robust list), which the seal
    // refuses, is behind it.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    QSemaphore started;
    threads[0] = pid_t(::syscall(SYS_gettid));
    pool->start([&started] {
        threads[1] = pid_t(::syscall(SYS_gettid));
        started.release();
    });
    started.acquire();
    yieldAfterHalfTheCpu();
    const qint64 mapped = mappedBytes();
    if (mapped <= 0 || !setLimit(RLIMIT_AS, rlim_t(mapped + request.allowance)) || !setLimit(RLIMIT_NOFILE, 3))
        fail(PictureWire::kNotConfined, "not confined: " + QByteArray(std::strerror(errno)));
    const QByteArray body = mapBody(request);
    closeAllButStandard();
    QByteArray error;
    if (!DecoderSeal::seal({ threads[0], threads[1] }, error))
        fail(PictureWire::kNotConfined, "not confined: " + error);
    return body;
}

bool writeAll(const char* data, qint64 bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::write(1, data, size_t(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= n;
    }
    return true;
}

bool writeAnswer(const QImage& image)
{
    PictureWire::AnswerHead head;
    head.width = image.width();
    head.height = image.height();
    head.format = image.format();
    head.bytesPerLine = qint32(PictureWire::rowBytes(image.width(), image.format()));
    if (!writeAll(reinterpret_cast<const char*>(&head), sizeof head))
        return false;
    for (int y = 0; y < image.height(); ++y)
        if (!writeAll(reinterpret_cast<const char*>(image.constScanLine(y)), head.bytesPerLine))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::set_new_handler(outOfMemory);
    qInstallMessageHandler(boundedMessages);
    // Threads share one heap: each arena of its own would map 64 MiB.
    mallopt(M_ARENA_MAX, 1);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    PictureWire::Request request;
    if (!PictureWire::parse(arguments, request) || request.bodyBytes > std::numeric_limits<int>::max())
        fail(PictureWire::kBadRequest,
            "usage: vtl_picture_decoder FORMAT BODY-BYTES WIDTH HEIGHT smooth|fast ALLOWANCE PARENT-PID");
    // However the client started it, it ends with the client; a client gone
    // before the signal was asked for sends none.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != pid_t(request.parent))
        fail(PictureWire::kNotConfined, "not confined: the client is gone");
    const QByteArray body = confine(request);
    QString error;
    // The toolkit reports an allocation that failed as no picture; the
    // address-space limit leaves ENOMEM behind it.
    errno = 0;
    const QImage image = ShownPicture::decode(body, request, error);
    if (image.isNull() && errno == ENOMEM)
        outOfMemory();
    if (image.isNull())
        fail(PictureWire::kNotDecoded, error.toUtf8());
    if (!writeAnswer(image))
        fail(PictureWire::kNotDecoded, "answer not written: " + QByteArray(std::strerror(errno)));
    return PictureWire::kShown;
}
