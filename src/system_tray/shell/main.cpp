// VantrelSystemTrayIcon: the tray client. A copy started without "runas"
// starts itself again with it; a copy that finds another one running asks it
// to come forward; the first copy runs the client until the user exits or it
// restarts through the launcher.
#include "application.h"
#include "ending_signals.h"
#include "logger.h"
#include "platform/private_folder.h"
#include "preview_folder.h"
#include "settings.h"
#include "singleton_program.h"
#include "start_up.h"
#include "style.h"
#include "toolkit_translation.h"
#include "work_ending.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

int main(int argc, char** argv)
{
    // Bodies and pictures of several MB come and go on pool threads; mapped
    // each on its own, they go back to the system when freed instead of
    // staying in the heaps of those threads. A fixed threshold keeps glibc
    // from raising it to the largest block freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (!StartUp::isElevated(arguments))
        return StartUp::relaunch(QCoreApplication::applicationFilePath(), arguments);

    SingletonProgram guard(QString::fromLatin1(StartUp::kGuardKey));
    if (guard.isRunning())
        return StartUp::passToRunningClient();

    Logger::init(QStringLiteral("system_tray"), 0);
    // The preview's pictures go with the client: what a kill left goes now,
    // also in the temporary folder of its own that a killed client had where
    // another user holds the shared one's name, and a client ended by
    // SIGTERM or SIGINT takes them along. Only now that the guard is won: a
    // second start must not take a running client's pictures.
    const QString previewFolder = PreviewFolder::path();
    PreviewFolder::clear(previewFolder);
    PrivateFolder::removeLeftoverTempRoots();
    EndingSignals::install([previewFolder] { PreviewFolder::clear(previewFolder); });
    QApplication::setQuitOnLastWindowClosed(false);
    if (!Settings::init())
        return -1;
    StartUp::useSettingsStore();
    Style::initGlobal();
    ToolkitTranslation::install();
    Application::instance()->exec();
    const int code = QApplication::exec();
    WorkEnding::stopWork();
    // The pool's threads never end; leave without waiting for them.
    std::fflush(nullptr);
    std::_Exit(code);
}
