#pragma once

#include <google/protobuf/message.h>

#include <string>

// Byte-level helpers for checking the wire form of messages.
namespace WireBytes {

// "0A 00 FF" -> the three bytes; blanks are ignored.
std::string fromHex(const std::string& hex);

// The bytes as upper-case hex pairs separated by blanks, for readable failures.
std::string toHex(const std::string& bytes);

// The encoding with map entries in key order, so it is comparable byte for byte.
std::string deterministic(const google::protobuf::Message& message);

} // namespace WireBytes
