#pragma once

#include "protocol.pb.h"

#include <QString>

namespace render_standin {

// Fills the head that nearly every answer carries.
inline void setHead(protocol::BasicResponse* head, int code, const QString& msg = QString())
{
    head->set_version(1);
    head->set_code(protocol::ErrorCode(code));
    head->set_msg(msg.toStdString());
}

} // namespace render_standin
