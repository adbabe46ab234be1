#pragma once

#include <QByteArray>

#include <thread>

// A reader of the tests' own for WebP pictures that carry its mark, which
// notes the thread that decodes them: the picture readers find it like any
// installed format, so a test can see where a picture from outside is decoded.
namespace DecodeThreadProbe {

// A picture of this format (4 x 4 pixels).
QByteArray picture();
// The thread that decoded the last such picture; a default id before any.
std::thread::id lastDecodedOn();

} // namespace DecodeThreadProbe
