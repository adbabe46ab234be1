/*
 * Starts glog for the process in a fixed order: flags and program name, the log folder, a
 * destination for each severity, then a first message. The static flag makes the first call decide
 * the name and level for good.
 */
#include "logger.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/private_folder.h"

#include <QCoreApplication>

#include <glog/logging.h>

#include <cstdio>
#include <string>

void Logger::init(const QString& name, int stderrLevel)
{
    // A second call returns here, even with another name or level; glog must be initialised only
    // once.
    static bool hasCalled = false;
    if (hasCalled)
        return;
    hasCalled = true;

    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 10;
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    // glog keeps the pointer to the program name for the life of the process.
    const QStringList args = QCoreApplication::arguments();
    static const std::string programName =
        (args.isEmpty() ? QString("vantrel") : args.first()).toUtf8().toStdString();
    google::InitGoogleLogging(programName.c_str());
    google::SetStderrLogging(stderrLevel);

    // The logs name the user's tasks and folders: a private folder, private files.
    FLAGS_logfile_mode = 0600;
    const QString logDir = Filepath::join({AppPaths::appDir(), "log"});
    QString error;
    if (!PrivateFolder::ensure(logDir, error))
        Filepath::createDir(logDir);
    const QString upper = name.toUpper();
    const struct
    {
        google::LogSeverity severity;
        const char* pattern;
    } destinations[] = {{google::GLOG_INFO, "%1_I_"}, {google::GLOG_WARNING, "%1_W_"}, {google::GLOG_ERROR, "%1_E_"}};
    // With name "client" the warning base ends in "CLIENT_W_". glog also writes a message to the
    // files of lower severities, so an error appears in all three.
    for (const auto& destination : destinations) {
        const QString base = Filepath::join({logDir, QString::fromLatin1(destination.pattern).arg(upper)});
        google::SetLogDestination(destination.severity, base.toUtf8().constData());
    }
    google::SetLogDestination(google::GLOG_FATAL, "");
    google::SetLogFilenameExtension(".LOG");

    // Logged last: before the destinations are set, it would go to glog's default files.
    LOG(INFO) << "版本: " << VTL_VERSION;
}
