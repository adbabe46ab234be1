#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QStringList>

// What passes between the client and its picture decoder program. The
// request is the program's arguments and the picture's body on its standard
// input; the answer on its standard output is an AnswerHead followed by the
// rows of the picture at the size asked for, nothing else. A picture that
// does not decode ends the program with kNotDecoded and the reason as the last
// line of its standard error.
namespace PictureWire {

struct Request
{
    QByteArray format; // the reader's format: png, jpeg, gif, bmp, webp
    qint64 bodyBytes = 0; // what comes on the standard input
    QSize size; // the size the picture is shown at
    bool smooth = true; // scaled smoothly or fast
    qint64 allowance = 0; // what the program may take beyond its libraries
    qint64 parent = 0; // the client's process id: the program ends with it
};

QStringList arguments(const Request& request);
bool parse(const QStringList& arguments, Request& request);

struct AnswerHead
{
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0; // QImage::Format
    qint32 bytesPerLine = 0;
};

// The formats that travel: no colour table, at most 32 bits a pixel. The
// program converts any other to 32 bits.
bool travels(QImage::Format format);
// The bytes a row of a picture of this width and format takes in a QImage.
qint64 rowBytes(int width, QImage::Format format);

enum ExitCode {
    kShown = 0,
    kNotDecoded = 1,
    kBadRequest = 2,
    kOutOfMemory = 3,
    kNotConfined = 4,
};

} // namespace PictureWire
