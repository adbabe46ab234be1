/*
 * Handles the steps that come before the client proper: recognising and starting an elevated copy,
 * waking a copy that already runs, and connecting the styles to the settings. The two hand-over
 * functions return process exit codes, 0 for success, and use tell() to explain a failure.
 */
#include "start_up.h"

#include "platform/process_control.h"
#include "plugin_manager.h"
#include "settings.h"
#include "style_settings.h"

#include <cstdio>

const char* const StartUp::kGuardKey = "VantrelSystemTrayIcon.exe";

namespace {

void tell(const char* message)
{
    std::fprintf(stderr, "VantrelSystemTrayIcon: %s\n", message);
}

} // namespace

bool StartUp::isElevated(const QStringList& arguments)
{
    return arguments.size() >= 2 && arguments.at(1) == QLatin1String("runas");
}

QStringList StartUp::relaunchArguments(const QStringList& arguments)
{
    // For the list "/opt/a", "-x" this gives "runas", "/opt/a", "-x". The new process has its own
    // path at index 0, so the marker lands at index 1, where isElevated looks.
    return QStringList { QStringLiteral("runas") } + arguments;
}

int StartUp::relaunch(const QString& program, const QStringList& arguments)
{
    if (ProcessControl::startElevated(program, relaunchArguments(arguments)))
        return 0;
    tell("could not start the client again");
    return 1;
}

int StartUp::passToRunningClient()
{
    if (PluginManager::activateWindow())
        return 0;
    tell("another copy holds the start-up guard but could not be reached");
    return 2;
}

void StartUp::useSettingsStore()
{
    // Each lambda fetches the Settings instance when it is called, so none keeps a pointer to it.
    StyleSettings::Access access;
    access.getSkin = [] { return int(Settings::instance()->getSkin()); };
    access.setSkin = [](int skin) { Settings::instance()->setSkin(params::Skin(skin)); };
    access.get = [](const QString& key) { return Settings::instance()->get(key); };
    access.set = [](const QString& key, const QString& value) { Settings::instance()->set(key, value); };
    StyleSettings::install(access);
}
