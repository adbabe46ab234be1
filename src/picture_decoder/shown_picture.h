#pragma once

#include "picture_wire.h"

#include <QImage>
#include <QString>

// A picture's body decoded and brought to the size it is shown at, in a
// format that travels, as the client showed it when it decoded pictures in
// its own process: smoothly scaled, the reader scales while decoding (a
// 16-bit PNG excepted), else the picture is decoded whole and then scaled.
namespace ShownPicture {

QImage decode(QByteArray& body, const PictureWire::Request& request, QString& error);

} // namespace ShownPicture
