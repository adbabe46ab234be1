#include "png_narrowed.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace PngNarrowed {

namespace {

struct Source
{
    const QByteArray* body;
    qsizetype at = 0;
};

void readFromBody(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (qsizetype(length) > source->body->size() - source->at)
        png_error(png, "PNG data cut short");
    std::memcpy(data, source->body->constData() + source->at, length);
    source->at += qsizetype(length);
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

    ~Reading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool readInto(Reading& r, Source& source)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &source, readFromBody);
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
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != png_size_t(width) * 4)
        png_error(r.png, "unexpected row layout");
    r.image = QImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (r.image.isNull())
        png_error(r.png, "no memory for the picture");
    r.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        r.rows[y] = r.image.scanLine(int(y));
    png_read_image(r.png, r.rows.data());
    png_read_end(r.png, nullptr);
    return true;
}

} // namespace

bool sixteenBits(const QByteArray& body)
{
    // The signature (8), the IHDR chunk's length and type (8), width and
    // height (8), then the bit depth.
    return body.size() > 24 && body.startsWith("\x89PNG\r\n\x1a\n") && body.mid(12, 4) == "IHDR"
        && uchar(body.at(24)) == 16;
}

QImage read(const QByteArray& body, QString& error)
{
    Reading r;
    lastError[0] = '\0';
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, keepError, noWarning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info) {
        error = QStringLiteral("picture not decoded: no memory for the PNG reader");
        return QImage();
    }
    Source source { &body };
    if (!readInto(r, source)) {
        error = QStringLiteral("picture not decoded: ") + QString::fromUtf8(lastError);
        return QImage();
    }
    return std::move(r.image);
}

} // namespace PngNarrowed
