#pragma once

#include <QJsonObject>

namespace google::protobuf {
class Message;
}

namespace render_standin {

// A message's set fields as JSON, under their schema names; bytes fields
// appear in Base64.
QJsonObject protoToJson(const google::protobuf::Message& message);

} // namespace render_standin
