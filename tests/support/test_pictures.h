#pragma once

#include <QByteArray>

// Pictures for tests of what the client does with pictures from outside.
namespace TestPictures {

// A PNG of the given dimensions in one colour, written without ever holding
// the picture: 20000 x 20000 pixels take about 400 KB of file.
QByteArray blankPng(int width, int height);
// The start of a PNG that claims the given dimensions: the signature and the
// header chunk, no picture data.
QByteArray pngHeader(int width, int height);
// An SVG of side x side whose picture is a chain of `uses` <use> elements,
// each drawing the one before it: about 39 bytes an element.
QByteArray chainedUseSvg(int uses, int side = 64);
// An ICO whose one directory entry claims side x side but whose picture is
// the given PNG, whatever its own size.
QByteArray icoAround(const QByteArray& png, int side = 16);

// The resident and the peak resident memory of this process in kB
// (VmRSS and VmHWM of /proc/self/status); resetPeak() starts a new peak.
qint64 residentKb();
qint64 peakResidentKb();
void resetPeak();

} // namespace TestPictures
