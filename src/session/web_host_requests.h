#pragma once

#include "session.h"

// The plain HTTP requests to the service's web host: the lucky draw, the
// result e-mail and the live preview information.
class WebHostRequests
{
public:
    explicit WebHostRequests(Session::Context& context);

    int getLuckDrawRemainingNumber();
    int luckDrawOnce();
    bool luckDrawRemainingNumber(int& count, QString& errorMsg);
    bool luckDrawOnce(int& prizeCode, QString& errorMsg);
    bool sendRenderResultToEmail(QString& errorMsg, const QString& taskMapping, const QString& email);
    bool getTaskRenderPreviewUrls(const QString& taskId, QString& errorMsg, QString& previewUrl, QString& progress);

private:
    Session::Context& context;
};
