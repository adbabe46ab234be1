#pragma once

#include "byte_spans.h"
#include "png_layout.h"
#include "walk_progress.h"

#include <QByteArray>
#include <QString>

// A picture's file walked for what its reader gets and what its pixels cost,
// from its headers and markers alone: nothing is inflated or decoded. The
// client walks it to refuse what is over the limits before any decoder runs,
// the decoder program again for what it hands its reader; both take the
// same bytes and come to the same result.
struct PictureContainer
{
    QByteArray format; // the reader's format, told by the first bytes
    ByteSpans pixels; // what the reader gets: the file without its side data
    PngLayout png; // a PNG's chunks, to check its data before it is decoded
    qint64 extraBytes = 0; // a JPEG's coefficient buffer
    qint64 scanBlocks = 0; // a JPEG's blocks, summed over its scans

    // False with the reason for a file that is no picture of an accepted
    // format or whose container is over the limits. The spans lie in bytes,
    // which must outlive them. passed hears how far the walk has read.
    static bool walk(
        const QByteArray& bytes, PictureContainer& out, QString& error, const WalkProgress::Report& passed = {});

    // The raster formats the service's pictures come in, told by their first
    // bytes; empty for anything else.
    static QByteArray rasterFormat(const QByteArray& head);
};
