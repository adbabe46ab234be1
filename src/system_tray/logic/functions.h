#pragma once

#include <QString>

#include <functional>

class QWidget;

// The client's global functions: two process-wide callbacks through which any
// window finds the current main window and asks whether a local upload is
// under way, and the maintenance work: the log upload, the update checks of
// the client and of the plug-in scripts, and the installation of a fetched
// plug-in script package. Every operation blocks its caller; none shows
// anything to the user.
class Functions
{
public:
    Functions() = delete;

    // Set once by the application object while it is constructed.
    static void setGetMainWidgetCallback(std::function<QWidget*()> callback);
    static void setContainsUploadTaskCallback(std::function<bool()> callback);
    // Null before its callback is set.
    static QWidget* getCurrentMainWidget();
    // False before its callback is set.
    static bool containsUploadTask();

    // Packs the log folder and uploads it to the log storage under the
    // machine's MAC address; the archive is deleted afterwards.
    static void logUpload();

    // What an update check came to: a package fetched for the next start,
    // nothing newer on offer, a check that could not be carried out, or a
    // package the server sent that failed its check (and was not kept).
    enum class UpdateOutcome { Fetched, NothingNew, Failed, Refused };

    // Each true when it fetched something for the next start. The checks and
    // the script installation never run at the same time.
    static bool checkUpdate();
    // Both checks, telling a failure from nothing new.
    static UpdateOutcome checkUpdateOutcome();
    static bool checkHotUpdate();
    static bool checkScriptsUpdate();
    static void unzipScriptsUpdatePackage();

    // The number the script query sends: the installed scripts' version as
    // seconds since the epoch, or 1 when there is none.
    static qint64 installedScriptsVersion();

private:
    static UpdateOutcome hotUpdateOutcome();
    static UpdateOutcome scriptsUpdateOutcome();
    static bool installScriptsPackage(const QString& package);

    struct Callbacks;
    static Callbacks* _instance;
};
