#pragma once

#include <optional>
#include <string>

// The outcome of one step of a try: empty on success, else the error's text,
// which travels unchanged up to the result line.
using Error = std::optional<std::string>;
