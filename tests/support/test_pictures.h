#pragma once

#include <QByteArray>

// Pictures for tests of what the client does with pictures from outside.
namespace TestPictures {

// PNG colour types and bit depths: 3 is a palette of 8-bit indices, 0 grey,
// 2 RGB, 6 RGB with alpha; 16 bits a sample decode to 64 bits a pixel.

// A PNG of the given dimensions in one colour, written without ever holding
// the picture: 20000 x 20000 pixels take about 400 KB of file.
QByteArray blankPng(int width, int height, int bitDepth = 8, int colourType = 3);
// The start of a PNG that claims the given dimensions: the signature and the
// header chunk, no picture data.
QByteArray pngHeader(int width, int height, int bitDepth = 8, int colourType = 3);
// A 16-bit RGBA PNG as the toolkit writes one, with a gradient.
QByteArray png16(int width, int height);

// The scans that libjpeg's progressive script writes for a grey and a colour picture.
constexpr int kGreyProgressiveScans = 6;
constexpr int kColourProgressiveScans = 10;
// A progressive JPEG as the toolkit (libjpeg) writes one, in one grey or in
// colours, with its last scan written extraScans times more: each copy is a
// few bytes but another pass of the decoder over the whole picture.
QByteArray progressiveJpeg(int width, int height, bool colour, int extraScans = 0);
// A baseline (one-scan) JPEG with a gradient.
QByteArray baselineJpeg(int width, int height);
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
