#include "command_line.h"

#include "arg_codec.h"
#include "console.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace CommandLine {

namespace {

// The value of a standard Base64 character, -1 for any other byte.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool decode(const std::string& argument, std::string* json, std::string* error)
{
    if (argument.size() % 4 != 0) {
        *error = "illegal base64 data: length " + std::to_string(argument.size()) + " is not a multiple of 4";
        return false;
    }
    // Padding may only close the text: "x===" is no quantum, "xx=y" no end.
    std::size_t padding = 0;
    while (padding < 2 && padding < argument.size() && argument[argument.size() - 1 - padding] == '=')
        ++padding;
    const std::size_t digits = argument.size() - padding;
    std::string bytes;
    bytes.reserve(digits * 3 / 4);
    unsigned int bits = 0;
    int pending = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int value = base64Value(static_cast<unsigned char>(argument[i]));
        if (value < 0) {
            *error = argument[i] == '=' ? "illegal base64 data: illegal padding" : "illegal base64 data: illegal character";
            return false;
        }
        bits = (bits << 6) | unsigned(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            bytes.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    if (padding > 0 && digits % 4 + padding != 4) {
        *error = "illegal base64 data: illegal padding";
        return false;
    }
    *json = ArgCodec::unscramble(bytes);
    return true;
}

bool parseFields(const std::string& json, std::initializer_list<StringField> fields, std::string* error)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& failure) {
        *error = failure.what();
        return false;
    }
    if (!document.is_object()) {
        *error = "the argument is not a JSON object";
        return false;
    }
    for (const StringField& field : fields) {
        const auto found = document.find(field.key);
        if (found == document.end() || found->is_null())
            continue;
        if (!found->is_string()) {
            *error = std::string("the value of \"") + field.key + "\" is not a string";
            return false;
        }
        *field.value = found->get<std::string>();
    }
    return true;
}

} // namespace CommandLine

namespace {

// The argument as the client hands it over on standard input: the encoded
// text, possibly followed by a line break. Anything longer than any argument
// could be is refused rather than read for good.
bool readStandardInput(std::string* text, std::string* error)
{
    constexpr std::size_t kLimit = 1024 * 1024;
    char buffer[4096];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text->append(buffer, read);
        if (text->size() > kLimit) {
            *error = "the argument on standard input is too long";
            return false;
        }
    }
    if (std::ferror(stdin)) {
        *error = "standard input cannot be read";
        return false;
    }
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    return true;
}

} // namespace

std::string getCMD(int argc, char** argv)
{
    std::string json;
    std::string error = "missing argument";
    std::string argument = argc >= 2 ? argv[1] : "";
    // "-" takes the argument from standard input, where no other local user
    // can read it (a command line is public in /proc).
    const bool fromInput = argument == "-";
    if (fromInput)
        argument.clear();
    if (argc < 2 || (fromInput && !readStandardInput(&argument, &error))
        || !CommandLine::decode(argument, &json, &error)) {
        Console::line("RESULT FAILURE 命令行参数错误 " + error);
        std::exit(-1);
    }
    return json;
}
