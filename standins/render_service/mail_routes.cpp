/*
 * Answers the request to mail a task's results with a plain "success" or "fail". sendResult()
 * passes the gate and decodes the form, then canSend() checks the session, the task and the
 * address. No mail leaves from here.
 */
#include "mail_routes.h"

#include "account_registry.h"
#include "http_exchange.h"
#include "task_book.h"

#include <QRegularExpression>

#include <httplib.h>

namespace render_standin {

MailRoutes::MailRoutes(ServiceContext& context)
    : _context(context)
{
}

void MailRoutes::install(httplib::Server& server)
{
    server.Post("/api/client/v1/sendResultToEmail.v2",
        [this](const httplib::Request& request, httplib::Response& response) { sendResult(request, response); });
}

bool MailRoutes::canSend(
    const QString& userId, const QString& taskId, const QString& email, const QString& sessionKey) const
{
    static const QRegularExpression mailbox(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
    const SessionView session = _context.accounts.session(sessionKey);
    // The user id is compared as text, so "07" does not match user 7.
    if (session.status != SessionStatus::Active || QString::number(session.userId) != userId)
        return false;
    const std::optional<TaskInfo> task = _context.tasks.find(taskId);
    // The task must belong to the session's user, not merely exist, and its results must be
    // uploaded.
    return task && task->userId == session.userId && task->state == protocol::TaskState_ResultUploadSucceed
        && mailbox.match(email).hasMatch();
}

void MailRoutes::sendResult(const httplib::Request& request, httplib::Response& response)
{
    QString refusal;
    if (!HttpExchange::admit(_context.gate, request, response, refusal))
        return;
    const QMap<QString, QString> form = HttpExchange::formFields(request.body);
    // A refusal fault skips the checks and gives the same "fail", with status 200, as a failed
    // check.
    const bool sent = refusal.isEmpty()
        && canSend(form.value("userId"), form.value("taskMapping"), form.value("email"), form.value("sessionKey"));
    HttpExchange::reply(response, sent ? "success" : "fail", "text/plain; charset=utf-8");
}

} // namespace render_standin
