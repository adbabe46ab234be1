/*
 * Runs the decoder program once for one picture and turns its output into a QImage, or into a null
 * image with a reason. A body in memory is first copied to an anonymous file, so both ways end in
 * the run that takes a descriptor. There the limits and handlers are set before the child starts,
 * output chunks go to an Answer that checks the head and fills the picture, and a clock watches
 * for a stalled child. What ended the run is then sorted out in a fixed order, from causes on this
 * side to the program's exit code.
 */
#include "picture_process.h"

#include "child_clock.h"
#include "child_process.h"
#include "platform/app_paths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The answer read as it arrives, straight into the picture of the size asked
// for; anything else stops the reading.
class Answer
{
public:
    explicit Answer(const QSize& size)
        : expected(size)
    {
    }

    // False once the answer can no longer be the picture asked for.
    bool take(const char* data, qint64 bytes)
    {
        // Chunks may split the head anywhere, so its bytes are gathered until all 16 are there. A
        // first chunk of 20 bytes gives 16 to the head and 4 to the pixels.
        const qint64 headBytes = sizeof(PictureWire::AnswerHead);
        if (head.size() < headBytes) {
            const qint64 part = qMin(bytes, headBytes - head.size());
            head.append(data, int(part));
            data += part;
            bytes -= part;
            if (head.size() == headBytes && !begin())
                return false;
        }
        if (bytes == 0)
            return true;
        // Bytes are left here only after begin() has set total, and the check comes before the
        // copy so that nothing is written past the picture's last row.
        if (bytes > total - filled) {
            problem = QStringLiteral("answer longer than a picture of %1 x %2")
                          .arg(expected.width())
                          .arg(expected.height());
            return false;
        }
        std::memcpy(picture.bits() + filled, data, size_t(bytes));
        filled += bytes;
        return true;
    }

    // Before the head is read, filled and total are both 0 and would match, hence the null check.
    bool complete() const { return !picture.isNull() && filled == total; }

    QImage picture;
    QString problem;

private:
    // Runs once, when the head is whole. Every field must agree with the size asked for before
    // anything is allocated, so the child cannot choose how much memory is taken here.
    bool begin()
    {
        PictureWire::AnswerHead h;
        std::memcpy(&h, head.constData(), sizeof h);
        const auto format = QImage::Format(h.format);
        if (QSize(h.width, h.height) != expected || h.format <= 0 || h.format >= QImage::NImageFormats
            || !PictureWire::travels(format) || h.bytesPerLine != PictureWire::rowBytes(h.width, format)) {
            problem = QStringLiteral("answer of %1 x %2 in format %3 with %4 bytes a row, not a picture of %5 x %6")
                          .arg(h.width)
                          .arg(h.height)
                          .arg(h.format)
                          .arg(h.bytesPerLine)
                          .arg(expected.width())
                          .arg(expected.height());
            return false;
        }
        picture = QImage(expected, format);
        // The rows are copied as one block, which works only if QImage lays them out with the same
        // stride as the sender.
        if (picture.isNull() || picture.bytesPerLine() != h.bytesPerLine) {
            problem = QStringLiteral("no memory for a picture of %1 x %2").arg(expected.width()).arg(expected.height());
            picture = QImage();
            return false;
        }
        total = qint64(h.bytesPerLine) * h.height;
        return true;
    }

    const QSize expected;
    QByteArray head;
    qint64 filled = 0;
    qint64 total = 0;
};

// sigabbrev_np gives the name without its prefix ("KILL") and null for an unknown number, which is
// then shown as digits.
QString signalName(int number)
{
    const char* abbreviation = ::sigabbrev_np(number);
    return abbreviation ? QStringLiteral("SIG") + QLatin1String(abbreviation) : QString::number(number);
}

// Rounds up, so 1 byte shows as 1 and 1048577 bytes as 2.
QString mebibytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// Trimming first keeps a closing newline from making the last line empty. Splitting empty output
// still gives one empty part, so last() has something to return.
QString lastLine(const QByteArray& errors)
{
    return QString::fromUtf8(errors.trimmed().split('\n').last()).left(300);
}

} // namespace

QString PictureProcess::programPath()
{
    return AppPaths::programPath(QStringLiteral("vtl_picture_decoder"));
}

QImage PictureProcess::run(const QString& program, const PictureWire::Request& request, const QByteArray& body,
    QString& error, const Limits& limits, bool* stopped)
{
    const int file = ::memfd_create("picture", MFD_CLOEXEC);
    qint64 written = 0;
    // A write may take only part of the body or be interrupted by a signal, so it goes on from the
    // count written so far.
    while (file >= 0 && written < body.size()) {
        const ssize_t n = ::write(file, body.constData() + written, size_t(body.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    if (file < 0 || written != body.size()) {
        error = QStringLiteral("picture decoder not run: memfd: ") + QString::fromLocal8Bit(std::strerror(errno));
        if (file >= 0)
            ::close(file);
        if (stopped)
            *stopped = false;
        return QImage();
    }
    // The descriptor belongs to this overload and must stay open until the child has ended.
    const QImage picture = run(program, request, file, error, limits, stopped);
    ::close(file);
    return picture;
}

QImage PictureProcess::run(const QString& program, const PictureWire::Request& request, int file, QString& error,
    const Limits& limits, bool* stopped)
{
    // Set before anything can fail, so the early returns below report a run that was not stopped
    // for its time.
    if (stopped)
        *stopped = false;
    ChildProcess child(program);
    ChildProcess::Confinement confinement;
    confinement.addressSpaceBytes = limits.librariesBytes + request.allowance;
    confinement.cpuSeconds = limits.cpuSeconds;
    // The loader and the reader's plug-in open a few files before the
    // program closes its own door to them.
    confinement.openFiles = 16;
    confinement.sealed = true;
    child.setConfinement(confinement);
    child.setFileSizeLimit(0);

    Answer answer(request.size);
    bool refused = false;
    qint64 errorBytes = 0;
    bool chatty = false;
    // Exactly 64 KiB of messages still pass; one byte more ends the child. The flag makes the kill
    // happen once, though more chunks may arrive after it.
    child.setErrorHandler([&](const QByteArray& chunk) {
        errorBytes += chunk.size();
        if (!chatty && errorBytes > kMaxErrorBytes) {
            chatty = true;
            child.killAtOnce();
        }
    });
    ChildProcess::Outcome outcome;
    bool guardFired = false;
    bool starved = false;
    {
        // Only for a decoder that waits: the CPU limit bounds its work.
        const ChildClock guard(child, limits.wallGuard, limits.starvation);
        // The request is the caller's and constant, so the process id that the child is to end
        // with goes into a copy.
        PictureWire::Request sent = request;
        sent.parent = ::getpid();
        outcome = child.run(
            PictureWire::arguments(sent),
            [&](const QByteArray& chunk) {
                // After a refusal later chunks are dropped unread, so the first problem found is
                // the one reported.
                if (!refused && !answer.take(chunk.constData(), chunk.size())) {
                    refused = true;
                    child.killAtOnce();
                }
            },
            file);
        // The guard lives only in this block, so its verdicts are taken out before it goes.
        guardFired = guard.expired();
        starved = guard.starved();
    }
    if (outcome != ChildProcess::Outcome::Ended) {
        error = QStringLiteral("picture decoder not run: ") + child.errorString();
        return QImage();
    }
    // A refused or chatty child was killed from here. Both cases return before the exit code is
    // read, or that kill could pass for a CPU limit and the picture be tried again.
    if (refused) {
        error = QStringLiteral("picture decoder answered wrongly: ") + answer.problem;
        return QImage();
    }
    if (chatty) {
        error = QStringLiteral("picture decoder wrote more than %1 KiB of messages, killed").arg(kMaxErrorBytes / 1024);
        return QImage();
    }
    // For a crashed child this is compared with signal numbers, otherwise with the codes of
    // PictureWire::ExitCode.
    const int code = child.exitCode();
    // The hard CPU limit, a second past the soft one, ends it by SIGKILL.
    if (stopped)
        *stopped = guardFired || starved || (child.crashed() && (code == SIGXCPU || code == SIGKILL));
    // The clock's verdicts go before the crash test, so that a child ended by the clock is
    // reported with the real cause and not just a signal.
    if (guardFired) {
        error = QStringLiteral("picture decoder still running after %1 s, killed")
                    .arg(qint64(limits.wallGuard.count() / 1000));
        return QImage();
    }
    // With the default limits the message speaks of less than 0.2 s of CPU in 10 s.
    if (starved) {
        error = QStringLiteral("picture decoder had less than %1 s of CPU in %2 s, stopped")
                    .arg(double(limits.starvation.cpu.count()) / 1000.0)
                    .arg(double(limits.starvation.window.count()) / 1000.0);
        return QImage();
    }
    if (child.crashed()) {
        if (code == SIGXCPU)
            error = QStringLiteral("picture decoder stopped at its CPU limit of %1 s (%2)")
                        .arg(limits.cpuSeconds)
                        .arg(signalName(code));
        else
            error = QStringLiteral("picture decoder ended by %1").arg(signalName(code));
        return QImage();
    }
    if (code == PictureWire::kOutOfMemory) {
        error = QStringLiteral("picture decoder reached its memory limit of %1 MiB").arg(mebibytes(request.allowance));
        return QImage();
    }
    if (code == PictureWire::kNotDecoded) {
        error = lastLine(child.errorOutput());
        // A decoder that could not even say why still failed.
        if (error.isEmpty())
            error = QStringLiteral("picture decoder gave no picture and no reason");
        return QImage();
    }
    // Catches the remaining codes, such as kBadRequest and kNotConfined, with whatever the program
    // said last.
    if (code != PictureWire::kShown) {
        error = QStringLiteral("picture decoder failed with exit code %1: %2")
                    .arg(code)
                    .arg(lastLine(child.errorOutput()));
        return QImage();
    }
    // An exit code of success does not prove that all rows arrived: an output that ends early is
    // never refused by take(), only noticed here.
    if (!answer.complete()) {
        error = QStringLiteral("picture decoder answered wrongly: ")
            + (answer.problem.isEmpty() ? QStringLiteral("answer cut short") : answer.problem);
        return QImage();
    }
    return answer.picture;
}
