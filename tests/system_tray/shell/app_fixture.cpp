#include "app_fixture.h"

#include "platform/app_paths.h"
#include "pool_drain.h"
#include "settings.h"
#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTimer>

QDialog* modalDialogOnTop()
{
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (modal && !dialog) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* beneath = qobject_cast<QDialog*>(window);
            if (beneath && beneath->isVisible() && beneath->isModal()) {
                // It would hold that dialog, and the test, until time-out.
                ADD_FAILURE() << "a modal " << modal->metaObject()->className() << " over an open dialog";
                modal->close();
                break;
            }
        }
    }
    return dialog;
}

DialogAnswer::DialogAnswer(bool accept)
    : accept(accept)
    , timer(new QTimer)
{
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this] {
        QDialog* dialog = modalDialogOnTop();
        if (!dialog || !texts.isEmpty())
            return;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        if (this->accept)
            dialog->accept();
        else
            dialog->reject();
    });
    timer->start();
}

DialogAnswer::~DialogAnswer()
{
    delete timer;
}

namespace {

// The application's jobs run apart from the session's own loop, so that
// tear-down can wait for them: a job may still be inside the session.
constexpr int kAppThreads = 4;

ThreadPool::Pool* appPool()
{
    // Never destroyed: the pool's threads live as long as the process.
    static ThreadPool::Pool* pool = new ThreadPool::Pool(kAppThreads, std::chrono::milliseconds(0));
    return pool;
}

} // namespace

void AppTest::SetUp()
{
    world = std::make_unique<SessionWorld>();
    launcherLog = TestEnv::sandbox() + "/launcher.log";
    QFile::remove(launcherLog);
    const QString launcher = AppPaths::programPath("Vantrel.exe");
    // The sandbox's application folder may link to the built launcher: drop
    // the link so the fake is written in its place, never through it.
    QFile::remove(launcher);
    QFile script(launcher);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(launcherLog).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    parts.session = &world->session();
    parts.pool = appPool();
    parts.cronPauses = { std::chrono::hours(1), std::chrono::hours(1) };
    parts.cronRound = [] { return false; };
    parts.quit = [this] { ++quits; };
    app = std::make_unique<Application>(parts);
}

void AppTest::TearDown()
{
    app.reset();
    EXPECT_TRUE(TestEnv::poolDrained(appPool(), kAppThreads));
    world.reset();
}

QStringList AppTest::launcherStarts() const
{
    QFile file(launcherLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void AppTest::removeLauncher()
{
    QFile::remove(AppPaths::programPath("Vantrel.exe"));
}

void AppTest::logIn()
{
    ASSERT_TRUE(world->loginDefault());
    QMetaObject::invokeMethod(app.get(), "slotLoginSuccess");
}

bool isShown(QWidget* window)
{
    return window && window->isVisible();
}
