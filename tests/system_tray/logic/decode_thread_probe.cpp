// Built into the test as a static plugin of Qt's picture readers.
#define QT_STATICPLUGIN
#include "decode_thread_probe.h"

#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QIODevice>
#include <QSize>
#include <QVariant>
#include <QtPlugin>

#include <mutex>

namespace {

// A WebP container, the one raster format the client takes that this
// machine's toolkit need not read, holding the probe's mark where the picture
// data would begin.
const QByteArray kMagic = QByteArray("RIFF\0\0\0\0WEBP", 12) + "VTL-DECODE-THREAD-PROBE";

std::mutex mutex;
std::thread::id decodedOn;

void readHere()
{
    std::lock_guard<std::mutex> lock(mutex);
    decodedOn = std::this_thread::get_id();
}

class ProbeHandler : public QImageIOHandler
{
public:
    bool canRead() const override { return device() && device()->peek(kMagic.size()) == kMagic; }
    bool read(QImage* image) override
    {
        readHere();
        device()->readAll();
        *image = QImage(4, 4, QImage::Format_RGB32);
        image->fill(Qt::darkCyan);
        return true;
    }
    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override
    {
        if (option != Size)
            return QVariant();
        // The client reads a picture's header itself before its decoder
        // program decodes the pixels.
        readHere();
        return QSize(4, 4);
    }
};

} // namespace

class DecodeThreadProbePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "decode_thread_probe.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        // Only the probe's own pictures: a real WebP is none of its business.
        const bool ours = (format.isEmpty() || format == "webp") && device && device->peek(kMagic.size()) == kMagic;
        return ours ? CanRead : Capabilities();
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new ProbeHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

Q_IMPORT_PLUGIN(DecodeThreadProbePlugin)

namespace DecodeThreadProbe {

QByteArray picture()
{
    return kMagic + QByteArray(16, '\0');
}

std::thread::id lastDecodedOn()
{
    std::lock_guard<std::mutex> lock(mutex);
    return decodedOn;
}

} // namespace DecodeThreadProbe

#include "decode_thread_probe.moc"
