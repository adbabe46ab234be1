#include "archive_inspector.h"

#include "platform/app_paths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace {

// A Unix file mode as the archiver prints it after the Windows attributes
// ("A lrwxrwxrwx"): a leading "l" is a symbolic link.
bool attributesNameLink(const QString& attributes)
{
    const QStringList words = attributes.split(' ', Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (word.size() == 10 && word.startsWith('l'))
            return true;
    }
    return false;
}

// A ".." step of an entry name always follows a separator on the line the
// name is printed on, even when the name holds line breaks that split it into
// lines of their own.
bool hasParentStep(const QString& line)
{
    return line.split(QRegularExpression("[/\\\\]")).indexOf(QStringLiteral(".."), 1) > 0;
}

// Checks one "Key = value" line of the technical listing (readListing has
// seen its separator); false with the reason.
bool propertyIsSafe(const QString& line, QString& reason)
{
    const int separator = line.indexOf(QLatin1String(" ="));
    const QString key = line.left(separator);
    const QString value = line.mid(separator + 2).trimmed();
    if ((key == QLatin1String("Path") && !ArchiveInspector::isContainedPath(value)) || hasParentStep(line)) {
        reason = QStringLiteral("压缩包中的文件路径超出解压目录: ") + value;
        return false;
    }
    const bool link = (key == QLatin1String("Attributes") && attributesNameLink(value))
        || ((key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link")) && !value.isEmpty());
    if (link) {
        reason = QStringLiteral("压缩包中含有链接文件: ") + value;
        return false;
    }
    return true;
}

} // namespace

bool ArchiveInspector::isContainedPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.startsWith('\\'))
        return false;
    if (QRegularExpression("^[A-Za-z]:").match(path).hasMatch())
        return false;
    const QStringList steps = path.split(QRegularExpression("[/\\\\]"));
    return !steps.contains(QStringLiteral(".."));
}

ArchiveInspector::Inspection ArchiveInspector::inspect(const QString& archive)
{
    Inspection result;
    QProcess lister;
    lister.start(AppPaths::archiverPath(), { "l", "-slt", "-ba", "-sccUTF-8", archive });
    // A password prompt reads end-of-file and fails the listing.
    lister.closeWriteChannel();
    if (!lister.waitForFinished(-1) || lister.exitStatus() != QProcess::NormalExit || lister.exitCode() != 0) {
        const QString detail = QString::fromUtf8(lister.readAllStandardError()).simplified();
        result.reason = QStringLiteral("无法读取压缩包内容: ") + (detail.isEmpty() ? lister.errorString() : detail);
        return result;
    }
    return readListing(QString::fromUtf8(lister.readAllStandardOutput()));
}

ArchiveInspector::Inspection ArchiveInspector::readListing(const QString& listing)
{
    Inspection result;
    // Every line is "Key = value" or empty; anything else (a name with a line
    // break in it) makes the listing untrustworthy.
    const QStringList lines = listing.split('\n');
    for (QString line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.indexOf(QLatin1String(" =")) <= 0) {
            result.reason = QStringLiteral("压缩包内容无法解析: ") + line;
            return result;
        }
        if (!propertyIsSafe(line, result.reason)) {
            result.verdict = Inspection::Verdict::Unsafe;
            return result;
        }
        if (line.startsWith(QLatin1String("Size = "))) {
            // Saturates: a claimed size beyond any disk stays beyond it.
            const QString text = line.mid(7).trimmed();
            bool ok = text.isEmpty();
            const quint64 size = ok ? 0 : text.toULongLong(&ok);
            const quint64 room = quint64(std::numeric_limits<qint64>::max() - result.unpackedSize);
            result.unpackedSize
                = !ok || size > room ? std::numeric_limits<qint64>::max() : result.unpackedSize + qint64(size);
        }
    }
    result.verdict = Inspection::Verdict::Safe;
    return result;
}

bool ArchiveInspector::entriesStayInside(const QString& archive, QString& reason)
{
    const Inspection inspection = inspect(archive);
    reason = inspection.reason;
    return inspection.verdict == Inspection::Verdict::Safe;
}
