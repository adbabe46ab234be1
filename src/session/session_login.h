#pragma once

#include "session.h"

// The key exchange and the login call on the business server.
class SessionLogin
{
public:
    SessionLogin() = delete;

    // Stores the session key and the server's masking key on success.
    static bool changeKey(Session::Context& context);
    // Sends the masked credentials; on success stores the user id and the
    // whole snapshot of the answer.
    static bool login(Session::Context& context, const QString& phone, const QString& password, QString& errorMsg);
};
