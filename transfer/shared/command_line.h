#pragma once

#include <initializer_list>
#include <string>

// The programs' one argument: a JSON object whose UTF-8 bytes were rotated
// with the build's key and then Base64-encoded by the client.
namespace CommandLine {

// Undoes the client's encoding; false with the decoder's error text when the
// text is not standard padded Base64.
bool decode(const std::string& argument, std::string* json, std::string* error);

struct StringField
{
    const char* key;
    std::string* value;
};

// Fills the fields from a JSON object. Unknown keys are ignored, a missing or
// null key leaves its field as it is; false with the parser's error text when
// the text is no JSON object or a known key holds something other than a
// string.
bool parseFields(const std::string& json, std::initializer_list<StringField> fields, std::string* error);

} // namespace CommandLine

// The decoded argument of this process: its first command-line item, or, when
// that item is "-", everything on standard input (a trailing line break
// aside). A bad or missing argument ends the process at once with exit status -1 after the
// line "RESULT FAILURE 命令行参数错误" and the reason.
std::string getCMD(int argc, char** argv);
