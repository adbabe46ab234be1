#pragma once

#include "httplib_forward.h"
#include "service_context.h"

#include <QString>

namespace render_standin {

// The web host's port of the result e-mail: the answer body is "fail" when
// the results cannot be sent, "success" otherwise.
class MailRoutes
{
public:
    explicit MailRoutes(ServiceContext& context);
    void install(httplib::Server& server);

private:
    void sendResult(const httplib::Request& request, httplib::Response& response);
    bool canSend(const QString& userId, const QString& taskId, const QString& email, const QString& sessionKey) const;

    ServiceContext& _context;
};

} // namespace render_standin
