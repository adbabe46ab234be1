#include "png_narrowed.h"

#include <QIODevice>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace PngNarrowed {

namespace {

void readFromDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "PNG data cut short");
}

// libpng reports through longjmp: the text is kept for the error message.
char lastError[200];

void keepError(png_structp png, png_const_charp message)
{
    std::strncpy(lastError, message, sizeof lastError - 1);
    png_longjmp(png, 1);
}

void noWarning(png_structp, png_const_charp) { }

// Everything that longjmp may skip lives here, not on the reading frame.
struct Reading
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    QImage image;
    std::vector<png_bytep> rows;
    std::vector<png_byte> row; // one read row of a scaled reading
    std::vector<quint32> sums; // an output row's sums over the rows it covers
    std::vector<uchar> averaged; // those sums averaged: a row at its own width

    ~Reading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The picture read row by row into r.image at its smaller size: each shown
// row averages the read rows it covers, weighted by how much of each it
// covers, and each shown pixel the pixels of that row likewise. A read row
// counts oh parts and a shown row ih parts (ih read rows, oh shown ones), so
// a shown row takes ih parts in all; across, iw and ow alike.
void readScaled(Reading& r, quint32 iw, quint32 ih)
{
    const quint32 ow = quint32(r.image.width());
    const quint32 oh = quint32(r.image.height());
    const quint32 samples = 4 * iw;
    r.row.assign(samples, 0);
    r.sums.assign(samples, 0);
    r.averaged.assign(samples, 0);
    quint32 rowLeft = 0; // parts of the last read row not yet taken
    for (quint32 oy = 0; oy < oh; ++oy) {
        std::fill(r.sums.begin(), r.sums.end(), 0);
        for (quint32 need = ih; need > 0;) {
            if (rowLeft == 0) {
                png_read_row(r.png, r.row.data(), nullptr);
                rowLeft = oh;
            }
            const quint32 take = qMin(need, rowLeft);
            for (quint32 i = 0; i < samples; ++i)
                r.sums[i] += take * r.row[i];
            need -= take;
            rowLeft -= take;
        }
        for (quint32 i = 0; i < samples; ++i)
            r.averaged[i] = uchar(r.sums[i] / ih);
        uchar* out = r.image.scanLine(int(oy));
        quint32 x = 0;
        quint32 pixelLeft = ow; // parts of pixel x not yet taken
        for (quint32 ox = 0; ox < ow; ++ox) {
            quint32 sum[4] = {};
            for (quint32 need = iw; need > 0 && x < iw;) {
                const quint32 take = qMin(need, pixelLeft);
                for (int c = 0; c < 4; ++c)
                    sum[c] += take * r.averaged[4 * x + c];
                need -= take;
                pixelLeft -= take;
                if (pixelLeft == 0) {
                    ++x;
                    pixelLeft = ow;
                }
            }
            for (int c = 0; c < 4; ++c)
                out[4 * ox + c] = uchar(sum[c] / iw);
        }
    }
}

bool readInto(Reading& r, QIODevice* device, QSize shown)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, device, readFromDevice);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    const int colourType = png_get_color_type(r.png, r.info);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    png_set_scale_16(r.png);
    png_set_expand(r.png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(r.png);
    // The toolkit's 32-bit pixels are 0xAARRGGBB words: B, G, R, A in memory.
    png_set_bgr(r.png);
    if (!alpha)
        png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    const bool passes = png_set_interlace_handling(r.png) > 1;
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != png_size_t(width) * 4)
        png_error(r.png, "unexpected row layout");
    // Passes fill every row again and again: such a picture is read whole.
    const QSize own { int(width), int(height) };
    const bool scaled = !passes && shown.isValid() && !shown.isEmpty() && shown != own && shown.width() <= own.width()
        && shown.height() <= own.height();
    r.image = QImage(scaled ? shown : own, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (r.image.isNull())
        png_error(r.png, "no memory for the picture");
    if (scaled) {
        readScaled(r, width, height);
        png_read_end(r.png, nullptr);
        return true;
    }
    r.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        r.rows[y] = r.image.scanLine(int(y));
    png_read_image(r.png, r.rows.data());
    png_read_end(r.png, nullptr);
    return true;
}

} // namespace

QImage read(QIODevice* png, const QSize& shown, QString& error)
{
    Reading r;
    lastError[0] = '\0';
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, keepError, noWarning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info) {
        error = QStringLiteral("picture not decoded: no memory for the PNG reader");
        return QImage();
    }
    if (!readInto(r, png, shown)) {
        error = QStringLiteral("picture not decoded: ") + QString::fromUtf8(lastError);
        return QImage();
    }
    return std::move(r.image);
}

} // namespace PngNarrowed
