#pragma once

#include "child_clock.h"
#include "picture_wire.h"

#include <QImage>
#include <QString>

#include <chrono>

// One run of the picture decoder program for one picture, on the calling
// thread. The picture's file is the program's standard input, which it maps:
// nothing of it passes through the client. The program runs under kernel
// limits set before it starts: an
// address space of its libraries and its allowance, the CPU its picture is
// allowed, no file it may write or core it may dump, no descriptor of the
// client's beyond its pipes, and it ends with the client. Its answer is read
// no further than the picture asked for, and its standard error no further
// than kMaxErrorBytes; a program that fails, is killed, hits a limit or
// answers anything else gives no picture, with the reason.
class PictureProcess
{
public:
    struct Limits
    {
        // Set for each picture from the work it declares
        // (PictureDecoder::cpuSeconds).
        int cpuSeconds = 3;
        // What the program may map before it narrows its address space to
        // what it has loaded and its allowance (it maps about 72 MiB by then:
        // the toolkit, its format's reader and one worker thread).
        qint64 librariesBytes = qint64(192) << 20;
        // Only for a program that sleeps or waits: the CPU limit is the real bound.
        std::chrono::milliseconds wallGuard { 60000 };
        // A decoder past half its CPU runs only on idle time, and on a
        // machine with none it would hold its lane until the wall guard: it
        // is stopped once it has had less than 2 % of a core over 10 s (a
        // decoder at its normal priority gets that beside some fifty busy
        // threads a core), and its picture is tried again later.
        ChildClock::Starvation starvation { std::chrono::seconds(10), std::chrono::milliseconds(200) };
    };

    // The program writes a few lines at most; one that writes more is no
    // decoder of ours and is ended.
    static constexpr qint64 kMaxErrorBytes = 64 * 1024;

    // The program in the application folder.
    static QString programPath();

    // The picture in file (an open descriptor of request.bodyBytes bytes) at
    // request.size, or a null image with the reason in error; stopped, when
    // given, tells whether the program was stopped for its time (its CPU
    // limit, the lack of CPU or the wall guard), which a busier moment can
    // cause and a later try may not meet.
    static QImage run(const QString& program, const PictureWire::Request& request, int file, QString& error,
        const Limits& limits, bool* stopped = nullptr);
    // A body in memory goes to the program as an anonymous file.
    static QImage run(const QString& program, const PictureWire::Request& request, const QByteArray& body,
        QString& error, const Limits& limits, bool* stopped = nullptr);
    template <typename Body>
    static QImage run(const PictureWire::Request& request, const Body& body, QString& error, const Limits& limits,
        bool* stopped = nullptr)
    {
        return run(programPath(), request, body, error, limits, stopped);
    }
};
