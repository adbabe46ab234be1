#pragma once

#include <algorithm>
#include <cctype>
#include <string>

// Small helpers for the ASCII text of headers, variables and host names.
namespace AsciiText {

inline std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// text without the blanks and line ends around it.
inline std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace AsciiText
