#pragma once

#include "byte_spans.h"
#include "walk_progress.h"

#include <QByteArray>
#include <QtGlobal>

// What a JPEG's segments say about the cost of decoding it, read from the
// markers alone, the way libjpeg walks them: no picture data is decoded.
//
// A progressive JPEG's decoder passes over the whole picture once for each
// scan (SOS segment), so a small file that repeats a scan thousands of times
// takes minutes to decode; and any JPEG of more than one scan is decoded
// through a buffer that holds every DCT coefficient of the picture. Each pass
// costs the decoder about the same for every 8 x 8 block it covers however
// few bytes the scan takes (an arithmetic-coded scan of a whole picture can
// take a few dozen), so the blocks of all scans together measure the work.
struct JpegLayout
{
    // Scans before the end of the picture (EOI); what follows EOI is never decoded.
    int scans = 0;
    // The blocks the scans pass over, summed over the scans: each scan counts
    // the blocks of the components it holds.
    qint64 scanBlocks = 0;
    // From the frame header (SOFn); 0 when there is none.
    int width = 0;
    int height = 0;
    bool progressive = false;
    // The buffer of coefficients the decoder allocates for the whole picture
    // (two bytes a coefficient), or 0 for a single-scan JPEG, which decodes
    // row by row.
    qint64 coefficientBytes = 0;
    // The JPEG without its side data, up to its EOI: comments (COM) and the
    // application segments other than JFIF (APP0) and Adobe (APP14, which
    // names the colour transform) are left out. The client shows no Exif
    // orientation, profile or thumbnail, and the toolkit's reader keeps what
    // it reads of them. The spans lie in the bytes read.
    ByteSpans kept;

    static JpegLayout read(const QByteArray& jpeg, const WalkProgress::Report& passed = {});
};
