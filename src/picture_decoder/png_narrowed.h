#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A PNG of 16 bits a channel read straight to 8 bits a channel (32 bits a
// pixel, alpha kept): the toolkit's reader holds such a picture at 64 bits a
// pixel and converts it afterwards, twice the memory of what is shown (512
// MiB for a frame of 8192 x 8192, where 256 MiB is all a decode may take).
// Each sample is rounded to 8 bits as the toolkit's conversion rounds it.
namespace PngNarrowed {

// Whether the PNG in body has 16 bits a sample (its header's bit depth).
bool sixteenBits(const QByteArray& body);

// The picture at its own size, or a null image with the reason in error.
QImage read(const QByteArray& body, QString& error);

} // namespace PngNarrowed
