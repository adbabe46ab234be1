// render_service_standin: the render service's stand-in as a program of its
// own. It prints its ports as one JSON line on stdout (and writes them to the
// ready file when one is named), then serves until SIGINT or SIGTERM.
#include "render_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

using render_standin::RenderService;
using render_standin::StandinConfig;

namespace {

// One row of the option table: the name on the command line and the place in the JSON overlay
// where its value goes.
struct Option
{
    const char* name;
    const char* section; // JSON object the value goes into; nullptr: top level
    const char* key;
    // True puts the value into the overlay as a JSON number, false as a string.
    bool number;
    const char* help;
};

// main() registers these rows with the parser and overlayFrom() reads them back, so one row is
// enough for both. The values in brackets are help text; no default is set from here.
const Option kOptions[] = {
    { "host", nullptr, "host", false, "Address to listen on (127.0.0.1)." },
    { "public-host", nullptr, "publicHost", false, "Address named in what the service hands out (the host)." },
    { "business-port", "ports", "business", true, "Business server gRPC port (48750; 0: a free port)." },
    { "file-port", "ports", "file", true, "File server gRPC port (8070)." },
    { "upload-config-port", "ports", "uploadConfig", true, "Upload configuration fall-back and preview port (8089)." },
    { "mail-port", "ports", "mail", true, "Result e-mail port (8081)." },
    { "lucky-draw-port", "ports", "luckyDraw", true, "Lucky draw port (12000)." },
    { "web-port", "ports", "web", true, "Web host's default port (80)." },
    { "storage-endpoint", "storage", "endpoint", false, "Object storage address, e.g. http://127.0.0.1:4568." },
    { "storage-region", "storage", "region", false, "Object storage region (us-east-1)." },
    { "upload-bucket", "storage", "uploadBucket", false, "Bucket of the uploaded scenes (vantrel-upload)." },
    { "result-bucket", "storage", "resultBucket", false, "Bucket of the result archives (vantrel-result)." },
    { "poll-seconds", "render", "pollSeconds", true, "loadingSeconds of every poll answer (5)." },
    { "step-ms", "render", "stepMs", true, "Milliseconds per render simulation step (2000)." },
    { "render-steps", "render", "renderSteps", true, "Steps a task renders (5)." },
    { "files-dir", nullptr, "filesDir", false, "Folder served under /update/ and /files/." },
    { "archiver", nullptr, "archiver", false, "The 7-Zip console program (7zz)." },
    { "record", nullptr, "record", false, "File the request record is appended to as JSON lines." },
    { "ready-file", nullptr, "readyFile", false, "File that receives the ports as JSON once serving." },
};

bool loadConfigFile(const QString& path, StandinConfig& config, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse error leaves the document null, so this one test catches broken JSON as well as a
    // valid array.
    if (!document.isObject()) {
        error = path + ": not a JSON object: " + parseError.errorString();
        return false;
    }
    return config.apply(document.object(), error);
}

// Builds a JSON object of the same shape as the configuration file from the command line, so that
// both go through StandinConfig::apply().
QJsonObject overlayFrom(const QCommandLineParser& parser)
{
    QJsonObject overlay;
    for (const Option& option : kOptions) {
        // Options not given are left out. A default inserted here would compete with the value
        // from the configuration file, which is applied earlier.
        if (!parser.isSet(option.name))
            continue;
        const QString text = parser.value(option.name);
        const QJsonValue value = option.number ? QJsonValue(text.toInt()) : QJsonValue(text);
        if (option.section == nullptr) {
            overlay.insert(option.key, value);
        } else {
            // value() returns a copy, so the section is read, extended and put back. Thus
            // --file-port 8071 with --web-port 8080 gives {"ports":{"file":8071,"web":8080}}; a
            // fresh object each time would lose the first port.
            QJsonObject section = overlay.value(option.section).toObject();
            section.insert(option.key, value);
            overlay.insert(option.section, section);
        }
    }
    return overlay;
}

// The file appears under its name only on commit, so a program waiting for it does not read half a
// line. False if opening, writing or committing fails.
bool writeReadyFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    // The signals that end the program are taken by sigwait below, so every
    // thread started from here on leaves them blocked.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // New threads inherit this mask, so it must be set before the service starts any. In a thread
    // with the signals unblocked, their default action would end the process before service.stop()
    // runs.
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Stand-in of the render service for local runs and tests.");
    parser.addHelpOption();
    parser.addOption({ "config", "JSON configuration file, applied before the other options.", "file" });
    for (const Option& option : kOptions)
        parser.addOption({ option.name, option.help, "value" });
    // process() ends the program itself for --help and for unknown options, so the code below sees
    // a parsed command line.
    parser.process(app);

    StandinConfig config;
    QString error;
    // The file is applied first and the overlay second, so the command line wins: "web" 80 in the
    // file with --web-port 8080 ends as 8080. A file that fails to load stops the chain, and its
    // error is the one printed.
    if ((parser.isSet("config") && !loadConfigFile(parser.value("config"), config, error))
        || !config.apply(overlayFrom(parser), error)) {
        std::fprintf(stderr, "render_service_standin: %s\n", qPrintable(error));
        // Exit status 2 means a bad configuration; 1 means that the service did not start or the
        // ready file could not be written.
        return 2;
    }

    RenderService service(config);
    if (!service.start(error)) {
        std::fprintf(stderr, "render_service_standin: %s\n", qPrintable(error));
        return 1;
    }
    // Asked for after start(), because a port configured as 0 gets its number only when it is
    // bound.
    QJsonObject ready = service.readyDocument();
    ready.insert("pid", double(getpid()));
    // The ready file comes first, so that it exists once the line is read.
    const QByteArray line = QJsonDocument(ready).toJson(QJsonDocument::Compact) + '\n';
    if (!config.readyFile.isEmpty() && !writeReadyFile(config.readyFile, line)) {
        std::fprintf(stderr, "render_service_standin: cannot write %s\n", qPrintable(config.readyFile));
        return 1;
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Output to a pipe is buffered in blocks, so without the flush a parent process could wait for
    // the line until the program ends.
    std::fflush(stdout);

    int received = 0;
    // The main thread sleeps here and runs no Qt event loop, so timers or queued calls that belong
    // to this thread would not fire.
    sigwait(&endSignals, &received);
    service.stop();
    return 0;
}
