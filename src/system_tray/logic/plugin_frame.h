#pragma once

#include <QByteArray>

// The frame of the local plug-in protocol, the same in both directions: the
// payload's length as ten ASCII digits padded with "0", then the payload.
class PluginFrame
{
public:
    PluginFrame() = delete;

    static constexpr int HeaderSize = 10;
    // The largest request, a new task, carries a scene's name, a folder and
    // the render configuration (cameras and renderer settings): a few
    // kilobytes. Anything announcing more than this is not a plug-in talking
    // and is cut off before it is buffered.
    static constexpr qint64 MaxPayloadSize = 1024 * 1024;

    static QByteArray encode(const QByteArray& payload);
    // The length a header announces. A header that is not ten decimal digits
    // reads as 0; ten digits may announce more than MaxPayloadSize.
    static qint64 payloadLength(const QByteArray& header);
};
