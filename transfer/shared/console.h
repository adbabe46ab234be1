#pragma once

#include <string>

// Standard output of a transfer program. Every line goes out whole in one
// write, so lines of concurrent tasks never mix; the client reads them as
// they arrive.
namespace Console {

// Writes text and a line break.
void line(const std::string& text);

// Writes text as it is (the caller supplies the line break).
void write(const std::string& text);

} // namespace Console
