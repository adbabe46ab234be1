#pragma once

#include "byte_spans.h"
#include "walk_progress.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A GIF's first picture, read from its blocks and the codes of its LZW data
// without decoding a pixel. The toolkit's reader decodes every code of a
// picture even past its last pixel, and one 12-bit code can stand for up to
// 4,096 pixels: a few MB of codes cost it minutes. The walk follows the
// reader's code table, adding up only the length of each code's string.
struct GifLayout
{
    bool valid = false;
    QString error; // why a file is not valid
    // The header, the screen and its colour table, then the first picture
    // with its graphic control (which names its transparent colour), and the
    // trailer: comments, application data and later frames are left out. The
    // spans lie in the bytes read.
    ByteSpans kept;
    int frameWidth = 0;
    int frameHeight = 0;
    // The pixels the first picture's codes stand for; the count stops a
    // little past frameWidth x frameHeight.
    qint64 codedPixels = 0;

    // The slack a picture's codes may take past its last pixel.
    static constexpr qint64 kSlackPixels = 4096;

    static GifLayout read(const QByteArray& gif, const WalkProgress::Report& passed = {});
};
