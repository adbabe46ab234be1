#include "archive_inspector.h"

#include "platform/app_paths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace {

// Formats whose headers give each file's size and whose unpacking the
// archiver stops at that size: a file whose data runs on is cut there and
// reported as a data error. Seen with 7-Zip on 7z and zip archives whose
// headers understate a file (LZMA2, Deflate, BZip2, stored), and tar stores
// a file's bytes as they are.
const QStringList kFormatsHeldToListedSizes { "7z", "zip", "tar" };

// Runs the archiver's listing; false with the user-facing reason.
bool list(const QString& archive, const QStringList& switches, QString& listing, QString& reason)
{
    QProcess lister;
    lister.start(
        AppPaths::archiverPath(), QStringList { "l", "-slt" } + switches + QStringList { "-sccUTF-8", archive });
    // A password prompt reads end-of-file and fails the listing.
    lister.closeWriteChannel();
    if (!lister.waitForFinished(-1) || lister.exitStatus() != QProcess::NormalExit || lister.exitCode() != 0) {
        const QString detail = QString::fromUtf8(lister.readAllStandardError()).simplified();
        reason = QStringLiteral("无法读取压缩包内容: ") + (detail.isEmpty() ? lister.errorString() : detail);
        return false;
    }
    listing = QString::fromUtf8(lister.readAllStandardOutput());
    return true;
}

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
    QString entries;
    QString summary;
    // The entries' listing leaves out the archive's own block, where a
    // comment could pass for entries; that block alone names the format.
    if (!list(archive, { "-ba" }, entries, result.reason) || !list(archive, {}, summary, result.reason))
        return result;
    return readListing(entries, formatOf(summary));
}

ArchiveInspector::Inspection ArchiveInspector::readListing(const QString& listing, const QString& format)
{
    Inspection result;
    result.format = format;
    // Each entry has one "Path" line and one "Size" line; an empty size, or
    // a name that adds lines of either kind, leaves a size unvouched.
    int paths = 0;
    int sizes = 0;
    bool everySizeStated = true;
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
        if (line.startsWith(QLatin1String("Path = ")))
            ++paths;
        if (line.startsWith(QLatin1String("Size = "))) {
            // Saturates: a claimed size beyond any disk stays beyond it.
            const QString text = line.mid(7).trimmed();
            ++sizes;
            everySizeStated = everySizeStated && !text.isEmpty();
            bool ok = text.isEmpty();
            const quint64 size = ok ? 0 : text.toULongLong(&ok);
            const quint64 room = quint64(std::numeric_limits<qint64>::max() - result.unpackedSize);
            result.unpackedSize
                = !ok || size > room ? std::numeric_limits<qint64>::max() : result.unpackedSize + qint64(size);
        }
    }
    result.verdict = Inspection::Verdict::Safe;
    result.sizesVouched = everySizeStated && paths == sizes && kFormatsHeldToListedSizes.contains(format);
    return result;
}

QString ArchiveInspector::formatOf(const QString& listing)
{
    // "--", then the archive's "Path" and "Type" lines, before anything the
    // archive itself says (its comment).
    const QStringList lines = listing.split('\n');
    const int block = lines.indexOf(QRegularExpression("^--\\r?$"));
    for (int i = block + 1; block >= 0 && i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
        if (lines[i].startsWith(QLatin1String("Type = ")))
            return lines[i].mid(7).trimmed();
    }
    return QString();
}

bool ArchiveInspector::Inspection::fitsInto(qint64 available, QString& refusal) const
{
    if (verdict != Verdict::Safe) {
        refusal = reason;
        return false;
    }
    if (!sizesVouched) {
        const QString why = kFormatsHeldToListedSizes.contains(format)
            ? QStringLiteral("有文件未列出大小")
            : QStringLiteral("不支持的格式 ") + (format.isEmpty() ? QStringLiteral("未知") : format);
        refusal = QStringLiteral("无法确认压缩包解压后的大小, 不予解压: ") + why;
        return false;
    }
    if (unpackedSize > available) {
        refusal = QStringLiteral("磁盘空间不足: 解压需要 %1 字节, 可用 %2 字节").arg(unpackedSize).arg(available);
        return false;
    }
    return true;
}

bool ArchiveInspector::entriesStayInside(const QString& archive, QString& reason)
{
    const Inspection inspection = inspect(archive);
    reason = inspection.reason;
    return inspection.verdict == Inspection::Verdict::Safe;
}
