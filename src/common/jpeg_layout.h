#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a JPEG's segments say about the cost of decoding it, read from the
// markers alone, the way libjpeg walks them: no picture data is decoded.
//
// A progressive JPEG's decoder passes over the whole picture once for each
// scan (SOS segment), so a small file that repeats a scan thousands of times
// takes minutes to decode; and any JPEG of more than one scan is decoded
// through a buffer that holds every DCT coefficient of the picture.
struct JpegLayout
{
    // Scans before the end of the picture (EOI); what follows EOI is never decoded.
    int scans = 0;
    // From the frame header (SOFn); 0 when there is none.
    int width = 0;
    int height = 0;
    bool progressive = false;
    // The buffer of coefficients the decoder allocates for the whole picture
    // (two bytes a coefficient), or 0 for a single-scan JPEG, which decodes
    // row by row.
    qint64 coefficientBytes = 0;

    static JpegLayout read(const QByteArray& jpeg);
};
