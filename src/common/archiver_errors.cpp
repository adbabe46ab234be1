#include "archiver_errors.h"

namespace {

// Longer than any line of the archiver's own; a longer one is not its.
constexpr int kMaxLine = 64 << 10;
constexpr int kSampleLines = 10;

} // namespace

void ArchiverErrors::add(const QByteArray& chunk)
{
    int start = 0;
    for (int end = chunk.indexOf('\n'); end >= 0; end = chunk.indexOf('\n', start)) {
        pending.append(chunk.constData() + start, end - start);
        start = end + 1;
        line(pending);
        pending.clear();
    }
    pending.append(chunk.constData() + start, chunk.size() - start);
    if (pending.size() > kMaxLine) {
        ++otherLines;
        pending.clear();
    }
}

void ArchiverErrors::finish()
{
    if (!pending.isEmpty())
        line(pending);
    pending.clear();
}

void ArchiverErrors::line(const QByteArray& text)
{
    const QByteArray words = text.trimmed();
    if (words.isEmpty())
        return;
    if (words.contains("errno=28 ") || words.contains("errno=122 "))
        ++noSpace;
    if (words.contains("errno=27 "))
        ++tooLarge;
    if (words.startsWith("ERROR: Cannot set file attribute : errno=1 : Operation not permitted : ")) {
        ++attributeFailures;
        if (attributeSample.size() < kSampleLines)
            attributeSample << QString::fromUtf8(words);
        return;
    }
    ++otherLines;
}

bool ArchiverErrors::onlyAttributesUnset(const QString& transcript) const
{
    if (attributeFailures == 0 || otherLines > 0)
        return false;
    // The summary counts one failure for each file it could not set, and
    // names no other kind; the archive itself opened without errors or
    // warnings ("ERRORS:", "WARNINGS:", "Can't open as archive").
    bool summed = false;
    for (const QString& piece : transcript.split(QLatin1Char('\n'))) {
        const QString words = piece.mid(piece.lastIndexOf(QLatin1Char('\r')) + 1).trimmed();
        const QString line = words.mid(words.lastIndexOf(QLatin1Char('\b')) + 1).trimmed();
        if (line == QStringLiteral("Sub items Errors: %1").arg(attributeFailures)) {
            summed = true;
            continue;
        }
        if (line == QLatin1String("Archives with Errors: 1"))
            continue;
        if (line.contains(QLatin1String("ERROR")) || line.contains(QLatin1String("WARNING"))
            || line.contains(QLatin1String("Errors:")) || line.contains(QLatin1String("Warnings:"))
            || line.startsWith(QLatin1String("Can't")))
            return false;
    }
    return summed;
}
