#pragma once

#include "child_process.h"
#include "transfer_output.h"

#include <QString>
#include <QUrl>

// Runs one of the transfer programs of the application folder with its one
// scrambled argument (handed over on standard input, the command line saying
// "-"), to its end, on the calling thread, and turns its output
// into progress and a verdict. The upload and the download runner differ only
// in the program, the length of a progress line and their texts.
class TransferRunner
{
public:
    // The runner's own texts: error texts shown to the user and log texts.
    struct Texts
    {
        const char* startFailed; // error text, followed by the system's reason
        const char* waitFailed; // error text, followed by the system's reason
        const char* unexpectedExit; // error text when no result line came
        const char* startFailedLog;
        const char* waitFailedLog;
        const char* killLog;
    };

    TransferRunner(const QString& name, int progressWords, const Texts& texts);

    // json is the program's argument before scrambling. It may carry secrets,
    // so neither it nor its scrambled form is ever logged. address is where
    // the program's requests go first; the log names its route. The program
    // is handed the client's proxy settings and routes each of its requests
    // by them, so that it goes the way the client's own requests would.
    bool exec(const QString& json, const QUrl& address, const TransferOutput::ProgressHandler& onProgress,
        const TransferOutput::LineHandler& onOtherLine = {});
    QString errorText() const { return error; }
    void kill();

private:
    const int progressWords;
    const Texts texts;
    ChildProcess child;
    QString error;
};
