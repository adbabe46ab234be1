#pragma once

#include <QByteArray>

#include <thread>

// A reader of the tests' own for WebP pictures that carry its mark, which
// notes the thread that reads them (their header, in the client, before the
// decoder program decodes the pixels): the picture readers find it like any
// installed format, so a test can see where a picture from outside is decoded.
namespace DecodeThreadProbe {

// A picture of this format (4 x 4 pixels).
QByteArray picture();
// The thread that last read such a picture; a default id before any.
std::thread::id lastDecodedOn();

} // namespace DecodeThreadProbe
