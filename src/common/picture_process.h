#pragma once

#include "picture_wire.h"

#include <QImage>
#include <QString>

#include <chrono>

// One run of the picture decoder program for one picture, on the calling
// thread. The program runs under kernel limits set before it starts: an
// address space of its libraries and its allowance, a few seconds of CPU, no
// file it may write or core it may dump, no descriptor of the client's beyond
// its pipes, and it ends with the client. Its answer is read no further than
// the picture asked for; a program that fails, is killed, hits a limit or
// answers anything else gives no picture, with the reason.
class PictureProcess
{
public:
    struct Limits
    {
        // The largest ordinary picture, a camera's progressive JPEG of 24 MP,
        // takes about 0.6 s decoded whole.
        int cpuSeconds = 3;
        // What the program may map before it narrows its address space to
        // what it has loaded and its allowance (it maps about 72 MiB by then:
        // the toolkit, its format's reader and one worker thread).
        qint64 librariesBytes = qint64(192) << 20;
        // Only for a program that sleeps or waits: the CPU limit is the real bound.
        std::chrono::milliseconds wallGuard { 60000 };
    };

    // The program in the application folder.
    static QString programPath();

    // The picture at request.size, or a null image with the reason in error.
    static QImage run(const QString& program, const PictureWire::Request& request, const QByteArray& body,
        QString& error, const Limits& limits);
    static QImage run(const PictureWire::Request& request, const QByteArray& body, QString& error)
    {
        return run(programPath(), request, body, error, Limits());
    }
};
