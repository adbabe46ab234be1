#include "promo_fixture.h"

#include "session.h"
#include "style.h"
#include "style_settings.h"

#include <QDesktopServices>

namespace {

const char* const kSchemes[] = { "http", "https", "file", "ftp", "javascript", "mailto" };

} // namespace

void PromoTest::SetUp()
{
    StyleSettings::useMemory();
    Style::initResources();
}

LoggedInWorld::LoggedInWorld(const SessionWorld::Tune& tune)
    : standin(std::make_unique<SessionWorld>(tune))
{
    const render_standin::AccountConfig& account = standin->account();
    QString errorMsg;
    EXPECT_TRUE(Session::instance()->login(account.phone, account.password, errorMsg)) << errorMsg.toStdString();
}

OpenedLinks::OpenedLinks()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedLinks::~OpenedLinks()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}
