#include "command_line.h"

#include "arg_codec.h"
#include "console.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdio>
#include <cstdlib>

namespace CommandLine {

bool decode(const std::string& argument, std::string* json, std::string* error)
{
    const QByteArray text = QByteArray::fromStdString(argument);
    if (text.size() % 4 != 0) {
        *error = "illegal base64 data: length " + std::to_string(text.size()) + " is not a multiple of 4";
        return false;
    }
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    switch (decoded.decodingStatus) {
    case QByteArray::Base64DecodingStatus::Ok:
        *json = ArgCodec::unscramble(decoded.decoded.toStdString());
        return true;
    case QByteArray::Base64DecodingStatus::IllegalCharacter:
        *error = "illegal base64 data: illegal character";
        return false;
    case QByteArray::Base64DecodingStatus::IllegalPadding:
        *error = "illegal base64 data: illegal padding";
        return false;
    default:
        *error = "illegal base64 data: illegal input length";
        return false;
    }
}

bool parseFields(const std::string& json, std::initializer_list<StringField> fields, std::string* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString().toStdString() + " at offset " + std::to_string(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        *error = "the argument is not a JSON object";
        return false;
    }
    const QJsonObject object = document.object();
    for (const StringField& field : fields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString()) {
            *error = std::string("the value of \"") + field.key + "\" is not a string";
            return false;
        }
        *field.value = value.toString().toStdString();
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
