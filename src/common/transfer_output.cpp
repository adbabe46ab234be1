/*
 * Cuts a program's output, arriving in chunks of any size, into lines and sorts them into
 * progress, result and other. append feeds complete lines to takeLine, which holds a result open
 * until closeResult reads the verdict from it. finish must come last, since a result that ends the
 * output is read only there.
 */
#include "transfer_output.h"

TransferOutput::TransferOutput(int progressWords, ProgressHandler onProgress, LineHandler onOtherLine)
    : progressWords(progressWords)
    , onProgress(std::move(onProgress))
    , onOtherLine(std::move(onOtherLine))
{
}

void TransferOutput::append(const QByteArray& chunk)
{
    text += chunk;
    partialLine += chunk;
    int start = 0;
    for (int end = partialLine.indexOf('\n'); end >= 0; end = partialLine.indexOf('\n', start)) {
        takeLine(partialLine.mid(start, end + 1 - start));
        start = end + 1;
    }
    // Keeps the unfinished tail: after "a\nbc" only "bc" waits for the next chunk.
    partialLine.remove(0, start);
}

void TransferOutput::finish()
{
    if (!partialLine.isEmpty())
        takeLine(partialLine);
    partialLine.clear();
    closeResult();
}

void TransferOutput::takeLine(const QByteArray& line)
{
    const bool isResult = line.startsWith("RESULT");
    const bool isProgress = line.startsWith("PROGRESS");
    if (isResult || isProgress)
        closeResult();
    if (isResult) {
        resultSeen = true;
        openResult = line;
        return;
    }
    if (!openResult.isEmpty()) {
        openResult += line;
        return;
    }
    if (isProgress && onProgress) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == progressWords)
            onProgress(words);
    } else if (!isProgress && onOtherLine) {
        onOtherLine(line.trimmed());
    }
}

void TransferOutput::closeResult()
{
    if (openResult.isEmpty())
        return;
    // The verdict comes from the trimmed first line, so "RESULT SUCCESS\n" still matches; the
    // error text spans all lines, so "RESULT FAIL no\nroom" gives "no\nroom".
    const QList<QByteArray> words = openResult.split(' ');
    const int lineEnd = openResult.indexOf('\n');
    const QByteArray firstLine = lineEnd < 0 ? openResult : openResult.left(lineEnd);
    const QList<QByteArray> head = firstLine.trimmed().split(' ');
    openResult.clear();
    success = head.size() > 1 && head.at(1) == "SUCCESS";
    if (words.size() > 2)
        error = QString::fromUtf8(words.mid(2).join(' ').trimmed());
}
