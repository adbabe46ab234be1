#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// A PNG of 16 bits a channel read straight to 8 bits a channel (32 bits a
// pixel, alpha kept): the toolkit's reader holds such a picture at 64 bits a
// pixel and converts it afterwards, twice the memory of what is shown (512
// MiB for a frame of 8192 x 8192, where 256 MiB is all a decode may take).
// Each sample is rounded to 8 bits as the toolkit's conversion rounds it.
// Shown smaller, a picture without passes is scaled row by row as it is
// read, averaging what each shown pixel covers as the toolkit's reader does
// for 8-bit pictures, so that no more than the shown picture and a few rows
// are ever held.
namespace PngNarrowed {

// The picture the device holds at shown (invalid: its own size; never larger
// than its own), or a null image with the reason in error.
QImage read(QIODevice* png, const QSize& shown, QString& error);

} // namespace PngNarrowed
