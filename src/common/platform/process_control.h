#pragma once

#include <QString>
#include <QStringList>

// Stand-in for "taskkill /f /im" and the shell's "runas" verb. Only processes
// of the current user are ever looked at or ended.
class ProcessControl
{
public:
    ProcessControl() = delete;

    // Ends every process of the current user (this one excepted) whose
    // executable name matches pattern and that was started from a program
    // inside folder (its sub-folders included), so that another installation's
    // programs of the same name live on; "*" and "?" are wildcards, and a
    // trailing ".exe" is ignored. A folder that does not resolve to an
    // existing folder other than the root ends nothing. Returns how many
    // were ended.
    static int killByImageName(const QString& pattern, const QString& folder);
    // Ends every process of the current user that runs the executable (or
    // script) at this absolute path: started from it, through a link to it,
    // or as the script its interpreter runs; a process that only names the
    // path in an argument is left alone. Returns how many were ended.
    static int killByExecutable(const QString& absolutePath);
    // Whether a process of the current user runs the executable at this path.
    static bool isExecutableRunning(const QString& absolutePath);

    // Starts program detached. Elevation does not exist here: the program
    // starts with the caller's rights; the arguments are passed unchanged.
    static bool startElevated(const QString& program, const QStringList& arguments);
};
