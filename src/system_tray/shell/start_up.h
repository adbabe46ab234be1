#pragma once

#include <QStringList>

// The decisions of the client's start before the application object exists:
// whether this copy must hand itself over to an elevated one, whether another
// copy already runs, and the settings the styles are read from. Main thread.
class StartUp
{
public:
    StartUp() = delete;

    static const char* const kGuardKey; // "VantrelSystemTrayIcon.exe"

    // Argument 1 is exactly "runas".
    static bool isElevated(const QStringList& arguments);
    // What the elevated copy is started with: "runas", then the whole list,
    // the program path first, each argument as it was.
    static QStringList relaunchArguments(const QStringList& arguments);

    // The three ways a copy ends before it becomes the running client; each
    // returns the exit code and says why on standard error when it failed.
    // Starts the program at its own absolute path with relaunchArguments.
    static int relaunch(const QString& program, const QStringList& arguments);
    // Asks the running copy to show its window.
    static int passToRunningClient();

    // The style loader reads and stores the skin and the task display mode in
    // the settings store from now on; the store must be open.
    static void useSettingsStore();
};
