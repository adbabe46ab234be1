#pragma once

#include <QString>

// The pages of the service's web site that the client opens in the browser.
// The user id and the account token go into the query, where the site needs
// them to sign the user in; every value is percent-encoded.
class WebLinks
{
public:
    WebLinks(const QString& webBase, const QString& walkthroughBase, const QString& customerChat, int userId,
        const QString& token);
    // The addresses of the service configuration, for this account.
    static WebLinks fromConfig(int userId, const QString& token);

    QString sourceFileDownload(const QString& taskId) const;
    // "/member/passport/toPage" for one page of the user centre ("userPay", ...).
    QString passportPage(const QString& page) const;
    QString dzp() const;
    QString activity() const;
    // The price list, opened from the task details.
    QString pricePage() const;
    QString passwordForget() const;
    QString vipLevelRule() const;
    QString orvisa() const;
    QString customerChat() const;

private:
    QString webBase;
    QString walkthroughBase;
    QString customerChatLink;
    QString userId; // decimal, -1 before log-in
    QString token; // percent-encoded
};

// "http://<web host>:<port><path>" for the requests to the web host; the port
// is one of the configured request ports.
QString webHostRequestUrl(int port, const QString& path);
