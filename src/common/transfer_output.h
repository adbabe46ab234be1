#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// What a transfer program prints on its standard output: "PROGRESS" lines
// while it works and a "RESULT" line at its end (printed twice). Output is
// taken line by line as it arrives, so a line split over two reads and two
// lines in one read count alike, and only a line that begins with "RESULT"
// gives the verdict (a file name printed elsewhere may hold the same words).
class TransferOutput
{
public:
    // Called with the words of each progress line that has exactly
    // progressWords words ("PROGRESS" included).
    using ProgressHandler = std::function<void(const QList<QByteArray>& words)>;
    // Called with every other line outside a result, trimmed.
    using LineHandler = std::function<void(const QByteArray& line)>;

    TransferOutput(int progressWords, ProgressHandler onProgress, LineHandler onOtherLine = {});

    void append(const QByteArray& chunk);
    // The output has ended; a last line without a line break counts too.
    void finish();

    const QByteArray& transcript() const { return text; }
    bool hasResult() const { return resultSeen; }
    // Whether the last result line says "SUCCESS".
    bool succeeded() const { return success; }
    // The result line from its third word on ("NIL" after a success); a
    // result line without such words leaves the text of an earlier one.
    QString errorText() const { return error; }

private:
    void takeLine(const QByteArray& line);
    void closeResult();

    const int progressWords;
    const ProgressHandler onProgress;
    const LineHandler onOtherLine;
    QByteArray text;
    QByteArray partialLine;
    // A failure's text may run over several lines: a result reaches up to
    // the next result or progress line, or the end of the output.
    QByteArray openResult;
    bool resultSeen = false;
    bool success = false;
    QString error;
};
