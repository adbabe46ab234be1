/*
 * Turns a session key into a user id. For an active session the head is left alone; otherwise it
 * receives the error code and message, and the empty result tells the caller there is no user.
 */
#include "session_check.h"

#include "account_registry.h"
#include "response_head.h"

namespace render_standin {

std::optional<int> activeUser(
    const AccountRegistry& accounts, const std::string& sessionKey, protocol::BasicResponse* head)
{
    const SessionView session = accounts.session(QString::fromStdString(sessionKey));
    switch (session.status) {
    case SessionStatus::Active:
        return session.userId;
    case SessionStatus::Superseded:
        setHead(head, protocol::ErrorCode_OtherLogin, QString::fromUtf8("账号已在其他地方登录"));
        return std::nullopt;
    // Every status other than active or superseded is answered as an invalid session.
    default:
        setHead(head, protocol::ErrorCode_SessionStateError, QString::fromUtf8("会话已失效，请重新登录"));
        return std::nullopt;
    }
}

} // namespace render_standin
