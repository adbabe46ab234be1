#pragma once

#include "picture_wire.h"

#include <QImage>
#include <QString>

// A picture's file decoded and brought to the size it is shown at, in a
// format that travels, as the client showed it when it decoded pictures in
// its own process: smoothly scaled, the reader scales while decoding where
// it can, else the picture is decoded whole and then scaled. The file is
// walked as the client walked it, and the reader gets only what carries
// pixels, read where it lies in the file.
namespace ShownPicture {

QImage decode(const QByteArray& file, const PictureWire::Request& request, QString& error);

} // namespace ShownPicture
