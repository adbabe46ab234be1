#pragma once

#include <QByteArray>

#include <thread>

// An image format of the tests' own, recognised by its first bytes, that
// notes the thread which decodes it: the picture readers find it like any
// installed format, so a test can see where a picture from outside is decoded.
namespace DecodeThreadProbe {

// A picture of this format (4 x 4 pixels).
QByteArray picture();
// The thread that decoded the last such picture; a default id before any.
std::thread::id lastDecodedOn();

} // namespace DecodeThreadProbe
