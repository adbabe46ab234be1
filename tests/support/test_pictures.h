#pragma once

#include <QByteArray>
#include <QString>

// Pictures for tests of what the client does with pictures from outside.
namespace TestPictures {

// PNG colour types and bit depths: 3 is a palette of 8-bit indices, 0 grey,
// 2 RGB, 6 RGB with alpha.

// A PNG of the given dimensions in one colour, written without ever holding
// the picture: 20000 x 20000 pixels take about 400 KB of file.
QByteArray blankPng(int width, int height, int bitDepth = 8, int colourType = 3, bool interlaced = false);
// A PNG of 64 x 64 carrying `texts` zTXt chunks, each of textBytes of the
// byte fill compressed (7 MiB of text take about 7 kB).
QByteArray pngWithTexts(int texts, int textBytes, char fill);
// A PNG of 64 x 64 carrying count chunks of the type, each its head followed
// by bytes of the byte fill compressed: a compressed iTXt, a colour profile.
QByteArray pngWithCompressedChunks(const char* type, const QByteArray& head, int count, int bytes, char fill);
// A PNG of 64 x 64 whose picture data goes on after its last row with
// extraBytes of zeros (in whole MiB), compressed in the same stream (1 GiB
// takes about 1 MB).
QByteArray pngWithLongData(qint64 extraBytes);
// A PNG of 64 x 64 whose picture data begins with `blocks` empty deflate
// blocks (five bytes each): inflating it costs a pass of the inflater for
// every one.
QByteArray pngOfEmptyBlocks(int blocks);
// The PNG with the chunks photo tools add around the picture data: text
// (tEXt, a compressed zTXt, XMP in iTXt), gamma, chromaticities, sRGB and
// time.
QByteArray withPhotoChunks(const QByteArray& png);
// The grey or RGB PNG with a tRNS chunk naming the one colour that is
// transparent: its samples, two bytes each, big-endian.
QByteArray withTransparentColour(const QByteArray& png, const QByteArray& colour);
// The start of a PNG that claims the given dimensions: the signature and the
// header chunk, no picture data.
QByteArray pngHeader(int width, int height, int bitDepth = 8, int colourType = 3);
// A 16-bit RGBA PNG as the toolkit writes one, with a gradient.
QByteArray png16(int width, int height);
// A render's frame or a large designed picture: smooth gradients with an
// alpha that varies, written as type ("png", "bmp") the way the toolkit
// writes it.
enum class Samples { Rgb8, Rgba8, Rgb16, Rgba16 };
QByteArray frame(int width, int height, Samples samples, const char* type);

// The scans that libjpeg's progressive script writes for a grey and a colour picture.
constexpr int kGreyProgressiveScans = 6;
constexpr int kColourProgressiveScans = 10;
// A progressive JPEG as the toolkit (libjpeg) writes one, in one grey or in
// colours, with its last scan written extraScans times more: each copy is a
// few bytes but another pass of the decoder over the whole picture.
QByteArray progressiveJpeg(int width, int height, bool colour, int extraScans = 0);
// A baseline (one-scan) JPEG with a gradient.
QByteArray baselineJpeg(int width, int height);
// A grey progressive JPEG of side x side written from its coefficients: a DC
// scan, then `scans` - 1 copies of a scan of all AC coefficients, every block
// with its last coefficient set, so that each copy, a few dozen bytes when
// arithmetic-coded, walks every coefficient of every block.
QByteArray scansJpeg(int side, int scans, bool arithmetic);
// A sequential (not progressive) colour JPEG at 4:2:0 written in one scan a
// component.
QByteArray sequentialScansJpeg(int width, int height);
// A colour JPEG at 4:2:0 as a camera writes one, baseline or progressive,
// with an Exif segment (orientation 6, maker, a thumbnail) and an ICC
// profile segment.
QByteArray cameraJpeg(int width, int height, bool progressive);
// The same, baseline, at the quality given, over a texture with the noise of
// a camera's sensor: its weight is a real photo's (24 MP at quality 95:
// about 11 MB), where a smooth picture weighs a fifth of it.
QByteArray noisyCameraJpeg(int width, int height, int quality);

// A render's frame with the grain of its sampling: shading, with noise in the
// low 4 bits of every colour sample and a cut-out edge in its alpha, written
// with fast deflate. Its weight is a real render's, where a smooth frame's is
// a small part of it: about 21 MB at 3840 x 2160 in 8-bit RGB, 104 MB at
// 7680 x 4320 in 16-bit RGBA.
QByteArray grainyRender(int width, int height, Samples samples);
// The path of a picture the build wrote with write_test_pictures (those whose
// names begin with "grain-"), for tests that need a real picture's weight
// without making it each time.
QString written(const char* name);
// A GIF of the given size whose first picture's LZW data, after building the
// code table, repeats its longest code (about 3,800 pixels each) until the
// data takes codeBytes.
QByteArray lzwBombGif(int side, int codeBytes);
// A GIF of 35 bytes whose one picture of 1 x 1 lies on a logical screen of
// the given size.
QByteArray gifCanvas(int screenWidth, int screenHeight);
// A GIF of a colour pattern, coded with literal codes only.
QByteArray patternGif(int width, int height);
// A GIF coded as common encoders code one: a single table that grows to
// codes of 12 bits and is cleared only when full, over the pattern of
// growingTablePixel (32 grey levels).
QByteArray growingTableGif(int width, int height);
int growingTablePixel(int x, int y);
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
