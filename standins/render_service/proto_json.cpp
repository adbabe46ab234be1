/*
 * Converts a protobuf message by printing it to JSON text and parsing that text into a Qt object.
 */
#include "proto_json.h"

#include <QJsonDocument>

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

namespace render_standin {

QJsonObject protoToJson(const google::protobuf::Message& message)
{
    google::protobuf::util::JsonPrintOptions options;
    // Without this, a field task_id would appear as taskId.
    options.preserve_proto_field_names = true;
    std::string text;
    // A message that cannot be printed yields a marker object instead of an error.
    if (!google::protobuf::util::MessageToJsonString(message, &text, options).ok())
        return QJsonObject { { "unprintable", true } };
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace render_standin
