#pragma once

// The scrambling of the transfer programs' one argument, shared by the client
// (encoder) and the programs (decoder). Each byte is rotated within 8 bits by
// the key digit at its position modulo 10; the key is a build setting
// (VTL_ARG_KEY) compiled into all three executables.

#include <cstddef>
#include <string>

namespace ArgCodec {

#ifndef VTL_ARG_KEY
#error "VTL_ARG_KEY must be defined by the build"
#endif

constexpr const char kArgumentKey[] = VTL_ARG_KEY;
static_assert(sizeof(kArgumentKey) == 11, "the argument key has ten digits");

inline int keyDigit(std::size_t position)
{
    return kArgumentKey[position % 10] - '0';
}

inline unsigned char rotateLeft(unsigned char b, int d)
{
    return static_cast<unsigned char>(((b << d) | (b >> (8 - d))) & 0xFF);
}

inline unsigned char rotateRight(unsigned char b, int d)
{
    return static_cast<unsigned char>(((b >> d) | (b << (8 - d))) & 0xFF);
}

inline std::string scramble(std::string bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(rotateLeft(static_cast<unsigned char>(bytes[i]), keyDigit(i)));
    return bytes;
}

inline std::string unscramble(std::string bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(rotateRight(static_cast<unsigned char>(bytes[i]), keyDigit(i)));
    return bytes;
}

} // namespace ArgCodec
