#pragma once

#include "byte_spans.h"
#include "walk_progress.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A PNG reduced to the chunks that carry its pixels, read from the chunk
// headers alone: IHDR, the first PLTE and tRNS, the IDAT data and IEND, each
// kept as it came (CRC included) where it lies in the file. Text (tEXt, zTXt, iTXt), colour profiles and every
// other ancillary chunk are left out: the toolkit's reader would inflate and
// keep each text chunk, and none of them changes how the client shows a
// picture (the reader applies no gamma or profile of its own accord).
struct PngLayout
{
    bool valid = false;
    QString error; // why a picture is not valid
    ByteSpans kept; // the signature and the kept chunks, in the file read
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;

    // What inflating the picture data gives for these dimensions: each row
    // of each interlace pass with its filter byte.
    qint64 imageDataBytes() const;

    // True when the picture data inflates to no more than imageDataBytes();
    // false with the reason. Inflates it once, keeping nothing: the reader
    // inflates whatever follows the last row to its end, so a few kB of
    // extra data would otherwise cost seconds.
    bool dataWithinImage(QString& reason) const;

    static PngLayout read(const QByteArray& png, const WalkProgress::Report& passed = {});
    // Samples a pixel of the colour type has; 0 for a type PNG does not know.
    static int samplesPerPixel(int colourType);
};
