/*
 * Writes and reads the ten-digit length prefix that frames a plug-in message.
 */
#include "plugin_frame.h"

QByteArray PluginFrame::encode(const QByteArray& payload)
{
    return QByteArray::number(payload.size()).rightJustified(HeaderSize, '0') + payload;
}

qint64 PluginFrame::payloadLength(const QByteArray& header)
{
    if (header.size() < HeaderSize)
        return 0;
    qint64 length = 0;
    for (int i = 0; i < HeaderSize; ++i) {
        const char digit = header.at(i);
        if (digit < '0' || digit > '9')
            return 0;
        // Ten digits give at most 9999999999, which fits the 64-bit length without overflow.
        length = length * 10 + (digit - '0');
    }
    return length;
}
