// Writes the ordinary pictures a user may meet as a render preview into a
// folder, for the live scripts that show them in the real client and, those
// whose names a pattern matches, once a build for the tests that read them:
//
//   write_test_pictures FOLDER [PATTERN]
//
// Renders with the grain of real ones, as heavy as real ones: a 4K frame of
// 8-bit RGB and an 8K frame of 16-bit RGBA; a camera's 24 MP JPEG at quality
// 95 with its sensor's noise, and frames of 50 MP (3:2) and 61 MP as
// cameras of those sizes write them. Renders' smooth frames and textures as PNG of
// 8 and 16 bits, RGB and RGBA, at 7680 x 4320 and 8192 x 8192; a camera's
// 24 MP JPEG, progressive and baseline; a GIF and a BMP. A file already there
// is kept, so that a later run starts at once. Prints each file's name, one a
// line, in the order they are to be shown.
#include "test_pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>
#include <functional>

namespace {

struct Picture
{
    const char* name;
    std::function<QByteArray()> bytes;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fputs("usage: write_test_pictures FOLDER [PATTERN]\n", stderr);
        return 64;
    }
    const QRegularExpression pattern(argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    using TestPictures::frame;
    using TestPictures::Samples;
    const Picture pictures[] = {
        { "grain-png8-rgb-3840x2160.png", [] { return TestPictures::grainyRender(3840, 2160, Samples::Rgb8); } },
        { "grain-png16-rgba-7680x4320.png", [] { return TestPictures::grainyRender(7680, 4320, Samples::Rgba16); } },
        { "grain-jpeg-q95-6000x4000.jpg", [] { return TestPictures::noisyCameraJpeg(6000, 4000, 95); } },
        { "grain-jpeg-q95-8688x5792.jpg", [] { return TestPictures::noisyCameraJpeg(8688, 5792, 95); } },
        { "grain-jpeg-q90-9504x6336.jpg", [] { return TestPictures::noisyCameraJpeg(9504, 6336, 90); } },
        { "png8-rgb-7680x4320.png", [] { return frame(7680, 4320, Samples::Rgb8, "png"); } },
        { "png8-rgba-7680x4320.png", [] { return frame(7680, 4320, Samples::Rgba8, "png"); } },
        { "png16-rgb-7680x4320.png", [] { return frame(7680, 4320, Samples::Rgb16, "png"); } },
        { "png16-rgba-7680x4320.png", [] { return frame(7680, 4320, Samples::Rgba16, "png"); } },
        { "png8-rgb-8192x8192.png", [] { return frame(8192, 8192, Samples::Rgb8, "png"); } },
        { "png8-rgba-8192x8192.png", [] { return frame(8192, 8192, Samples::Rgba8, "png"); } },
        { "png16-rgb-8192x8192.png", [] { return frame(8192, 8192, Samples::Rgb16, "png"); } },
        { "png16-rgba-8192x8192.png", [] { return frame(8192, 8192, Samples::Rgba16, "png"); } },
        { "jpeg-progressive-6000x4000.jpg", [] { return TestPictures::cameraJpeg(6000, 4000, true); } },
        { "jpeg-baseline-6000x4000.jpg", [] { return TestPictures::cameraJpeg(6000, 4000, false); } },
        { "gif-1920x1080.gif", [] { return TestPictures::patternGif(1920, 1080); } },
        { "bmp-2048x1536.bmp", [] { return frame(2048, 1536, Samples::Rgb8, "bmp"); } },
    };
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "write_test_pictures: cannot make %s\n", argv[1]);
        return 1;
    }
    for (const Picture& picture : pictures) {
        if (!pattern.match(QString::fromLatin1(picture.name)).hasMatch())
            continue;
        const QString path = folder.filePath(QString::fromLatin1(picture.name));
        if (!QFileInfo(path).isFile()) {
            QSaveFile file(path);
            const QByteArray bytes = picture.bytes();
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                || !file.commit()) {
                std::fprintf(stderr, "write_test_pictures: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        std::printf("%s\n", picture.name);
    }
    return 0;
}
