#include "promo_fixture.h"

#include "session.h"
#include "style.h"
#include "style_settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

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

ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> onShown)
    : timer(new QTimer(this))
    , onShown(std::move(onShown))
{
    connect(timer, &QTimer::timeout, this, &ModalAnswerer::look);
    timer->start(5);
}

ModalAnswerer::~ModalAnswerer() = default;

bool ModalAnswerer::waitFor(int count)
{
    return TestEnv::waitUntil([&] { return shown.size() >= count; });
}

void ModalAnswerer::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    auto* ok = modal->findChild<QToolButton*>("btnOk");
    if (!ok)
        return;
    Seen seen;
    seen.className = QString::fromLatin1(modal->metaObject()->className());
    for (const char* name : { "labTitle", "labContent", "labResult", "labResultSub" })
        if (auto* label = modal->findChild<QLabel*>(name))
            seen.texts.append(label->text());
    shown.append(seen);
    if (onShown)
        onShown(modal);
    ok->click();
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
