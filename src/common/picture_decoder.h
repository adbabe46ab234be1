#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "picture_wire.h"

class DecodeBudget;
class QIODevice;

// Decodes pictures that come from outside (the service's avatars, adverts,
// codes and previews) so that none can hold the GUI thread or the memory or
// crash the client: only PNG, JPEG, GIF, BMP and (where the toolkit reads it)
// WebP are decoded, told by their content, and anything else is refused as no
// picture. The container is walked first and the reader gets only what
// carries pixels (a PNG's text, profile and other chunks, a JPEG's comments,
// Exif and profile segments and a GIF's later frames and comments are never
// read); the dimensions are read from the header and the work the pixels take
// is counted from the container (a JPEG's scans, a PNG's inflated data, a
// GIF's LZW codes), and a picture over the limits is refused undecoded. These
// walks read headers and markers only and inflate nothing: what a reader
// allocates and spends inside is not what is counted, so the pixels are
// decoded and scaled in the picture decoder program, under the kernel's
// limits (PictureProcess), its CPU bound set from the work the picture
// declares. The picture comes out at the size it is shown at, at most 32 bits
// a pixel. Meant for pool threads; any thread may call it. Decodes run in two
// lanes, one for the pictures a user waits for (avatar, customer-service
// picture, preview) and one for adverts; each lane has one memory budget, each
// decode's share all that its decoder may take, so a lane decodes one picture
// at a time and a waited-for picture is never behind an advert.
namespace PictureDecoder {

// A picture is bounded by its pixels, whatever its shape: a camera's frame
// of 61 MP (9504 x 6336) shows, as does a texture of 8192 x 8192. A side
// is bounded only where no picture goes: JPEG and GIF headers name at most
// 65535, and a longer row would be a PNG's or BMP's claim alone.
constexpr qint64 kMaxPixels = qint64(8192) * 8192;
constexpr int kMaxSide = 65535;
// What decoding one picture may take, and all decodes of a lane together:
// the most pixels at 32 bits a pixel. A picture's header is counted at the
// depth it is decoded to (a PNG of 16 bits a sample at 32, read straight to
// 8 bits a channel), a JPEG of more than one scan with its buffer of
// coefficients as well, a JPEG shown smaller at the size its reader decodes
// it to beside the shown picture; the decoder program is held to it by its
// address space.
constexpr qint64 kMaxDecodeBytes = kMaxPixels * 4;
// libjpeg's progressive script writes 6 scans for grey, 10 for colour and 18
// for CMYK, and encoders that tune their scripts stay within a few dozen.
// Each scan is a pass over the whole picture, so a JPEG of more is refused:
// a few hundred kB of repeated scans otherwise keep a core busy for minutes.
constexpr int kMaxJpegScans = 100;
// The 8 x 8 blocks that a JPEG's scans may pass over together: ten passes
// over a picture of the most pixels (libjpeg's own scripts take six for grey
// and about eight for colour at 4:2:0). An arithmetic-coded scan costs up to
// about 0.3 us a block however few bytes it takes, so this bounds a decode
// at about three seconds of CPU.
constexpr qint64 kMaxJpegScanBlocks = 10 * kMaxPixels / 64;
// What a reader's work takes beside the pixels: its own buffers, the
// decoder's stack, the tables of a scaling.
constexpr qint64 kWorkingBytes = qint64(32) << 20;
// The most the client fetches of a picture, set from what the heaviest
// ordinary picture of each use weighs with the grain real ones have. A
// render preview: a frame of 8192 x 8192 in RGBA of 16 bits a channel, whose
// render noise leaves deflate little to take (with a grain of 6 in 255 its
// PNG weighs 392 MiB, and noisier ones approach its raw size of 512 MiB):
// that raw size and room for PNG's framing and side chunks. The avatar,
// the customer-service picture and the adverts: a camera's 50 MP JPEG at
// quality 100 with sensor noise, 54 to 69 MiB at 4:2:2, with a third more.
constexpr qint64 kMaxPreviewFileBytes = qint64(520) << 20;
constexpr qint64 kMaxPictureFileBytes = qint64(96) << 20;
// What is read of a picture's file: the most the client fetches.
constexpr qint64 kMaxFileBytes = kMaxPreviewFileBytes;

// The CPU a decode may take: a base for starting the program and reading a
// small picture, and a share for each million pixels it declares, counted at
// 32 bits (a 16-bit picture twice); a JPEG's for each million pixels and each
// million 8 x 8 blocks that its scans pass over; never more than
// kMaxCpuSeconds. Beside stress-ng (8 matrix and 8 memory workers, a load of
// 33 to 45 on 8 cores), the heaviest ordinary pictures took a quarter of it
// or less: a 16-bit RGBA frame of 8192 x 8192 with a render's grain 10 s of
// 40 s, one of 7680 x 4320 3.5 s of 22 s, a camera's 50 MP JPEG at quality
// 100 3.3 s of 11 s.
constexpr int kBaseCpuSeconds = 2;
constexpr double kCpuSecondsPerMegapixel = 0.3;
constexpr double kJpegCpuSecondsPerMegapixel = 0.1;
constexpr double kJpegCpuSecondsPerMegablock = 2.0;
// The most any picture gets: four times what the largest ordinary picture
// took beside stress-ng, so that it ends before half of its limit, past
// which it runs only on idle time, on a machine twice as slow.
constexpr int kMaxCpuSeconds = 40;
// The wall time a decode may take: a decoder at its normal priority beside
// stress-ng had a tenth of a core or less (83 s for the 10 s of the largest
// ordinary picture), so a decode may run four times its CPU limit, and
// never less than a minute. One that gets next to no CPU is stopped sooner
// (PictureProcess::Limits::starvation).
constexpr int kWallSecondsPerCpuSecond = 4;
constexpr int kMinWallSeconds = 60;

enum class Lane {
    Prompt, // a picture the user waits for
    Background, // adverts
};

struct Target
{
    QSize fit; // invalid: the picture's own size
    Qt::AspectRatioMode aspect = Qt::KeepAspectRatio;
    Qt::TransformationMode transform = Qt::SmoothTransformation;
    Lane lane = Lane::Prompt;
};

// The size the picture takes within target: never larger than its own.
QSize fittedSize(const QSize& source, const Target& target);

// The size the toolkit's JPEG reader decodes a picture to when it is asked
// for shown: libjpeg's scaling by M/8 to the smallest size at least shown
// (its own size when shown is larger), which it then scales to shown.
QSize jpegDecodedSize(const QSize& source, const QSize& shown);

// True when the device holds a picture of an accepted format whose header
// names dimensions and a decoding cost, at its own size, within the limits;
// false with the reason.
bool acceptable(QIODevice* device, QString& error);

// The picture of the device or file at its target size; a null image with
// the reason in error for one that is over the limits or does not decode.
// stopped, when given, tells a decode stopped for its time (worth trying
// again later) from a picture that cannot decode. A file is walked where it
// is mapped, a few MiB of it at a time, and the decoder program maps it for
// itself: the client holds no copy of it.
QImage decode(QIODevice* device, const Target& target, QString& error, bool* stopped = nullptr);
QImage decode(const QString& path, const Target& target, QString& error, bool* stopped = nullptr);

// The seconds of CPU the decoder may take for a picture of this format and
// size decoded at depth bits a pixel; for a JPEG, with the blocks its scans
// pass over.
int cpuSeconds(const QByteArray& format, const QSize& size, int depth, qint64 jpegScanBlocks);

// What the decoder program may map beside its libraries for a request:
// the decode at the limit, its working memory, the file it maps and the
// picture it answers with.
qint64 allowance(const PictureWire::Request& request);

// The budget the decodes of a lane share.
DecodeBudget& budget(Lane lane = Lane::Prompt);

} // namespace PictureDecoder
