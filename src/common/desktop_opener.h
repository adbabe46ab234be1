#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

// Hands folders and web pages to the desktop, and tells when the desktop's
// opener failed. Qt hands a URL to the platform, which only says whether
// the opener could be started, when no handler is set for its scheme. The
// client sets this object as that handler for the schemes it opens
// (install), and where Qt hands a URL to it, runs the opener itself
// (xdg-open from PATH, as Qt's own X11 service does) and watches it
// (OpenerRun). A handler set after it, such as a test's capture, takes the
// URL instead, and its answer is the result.
//
// GUI thread only; the object lives until the process ends.
class DesktopOpener : public QObject
{
    Q_OBJECT

public:
    using Failed = std::function<void(const QString& reason)>;
    // How an opener that had counted as handed over ended, for the log.
    using EndedLate = std::function<void(const QString& how, bool failed)>;

    static DesktopOpener* instance();

    void install();
    void uninstall();

    // Asks the desktop to open url. onFailed is called once if it fails: at
    // once, before false is returned, when the desktop could not be asked
    // (no opener, or a handler refused it), or later, on this thread, when
    // the opener ends with a failure within the watch. The reason is for the
    // log. An opener still running when the watch is over has handed the
    // url over; onEndedLate hears of its end.
    bool open(const QUrl& url, const Failed& onFailed, const EndedLate& onEndedLate = {});
    // An onEndedLate that logs the end under what was opened (a folder, or a
    // link without what may hold the token).
    static EndedLate logEndUnder(const std::string& opened);

    // How long an opener is watched. An opener that finds nothing walks the
    // desktop's whole list of programs before it fails: seconds, and 15 s on
    // a busy machine. So the watch outlasts that walk many times over, and
    // ends, so that a browser the opener holds in the foreground counts as
    // opened and its end, when the user closes it, brings up no box. For the
    // openers started from now on (tests inject their own).
    static constexpr std::chrono::milliseconds defaultWatch { std::chrono::seconds(60) };
    void setWatch(std::chrono::milliseconds watch) { watchFor = watch; }

    // Openers still watched, and openers not yet reaped.
    int watchedCount() const { return watchedRuns; }
    int runningCount() const { return runningRuns; }

public slots:
    // Qt's handler of the installed schemes.
    void slotOpenUrl(const QUrl& url);

private:
    explicit DesktopOpener(QObject* parent = nullptr);

    bool launch(const QUrl& url, const Failed& onFailed, const EndedLate& onEndedLate);

    std::chrono::milliseconds watchFor = defaultWatch;
    bool asking = false; // inside open()'s call into Qt
    QUrl handed; // what Qt handed to this object during that call
    int watchedRuns = 0;
    int runningRuns = 0;
};
