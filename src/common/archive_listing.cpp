#include "archive_listing.h"

#include <QStringList>

#include <limits>

namespace {

// Formats whose headers give each file's size and whose unpacking the
// archiver stops at that size: a file whose data runs on is cut there and
// reported as a data error. Seen with 7-Zip on 7z and zip archives whose
// headers understate a file (LZMA2, Deflate, BZip2, stored), and tar stores
// a file's bytes as they are. (A zip entry whose sizes follow its data, in a
// data descriptor, is the exception: the unpacking holds each file to the
// largest listed size instead, OutputLimits::fileBytes.)
const QStringList kFormatsHeldToListedSizes { "7z", "zip", "tar" };

constexpr qint64 kBlock = OutputLimits::kBlock;
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A ".." step of an entry name always follows a separator on the line the
// name is printed on, even when the name holds line breaks that split it into
// lines of their own.
bool hasParentStep(const QByteArray& line)
{
    const int size = line.size();
    for (int i = 0; i < size; ++i) {
        if (!isSeparator(line[i]))
            continue;
        const int end = i + 3;
        if (end <= size && line[i + 1] == '.' && line[i + 2] == '.' && (end == size || isSeparator(line[end])))
            return true;
    }
    return false;
}

// A Unix file mode as the archiver prints it after the Windows attributes
// ("A lrwxrwxrwx"): a leading "l" is a symbolic link.
bool attributesNameLink(const QByteArray& attributes)
{
    for (const QByteArray& word : attributes.split(' ')) {
        if (word.size() == 10 && word.startsWith('l'))
            return true;
    }
    return false;
}

// "Warnings: 2" or "Errors: 1", as the archiver sums up after the entries.
bool isSummaryLine(const QByteArray& line)
{
    int digits = 0;
    if (line.startsWith("Warnings: "))
        digits = 10;
    else if (line.startsWith("Errors: "))
        digits = 8;
    if (digits == 0 || digits == line.size())
        return false;
    for (int i = digits; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    return true;
}

using Sizes::saturatedSum;

} // namespace

bool ArchiveListing::heldToListedSizes(const QString& format)
{
    return kFormatsHeldToListedSizes.contains(format);
}

ArchiveListing::ArchiveListing(Part start, QString format)
    : part(start)
{
    inspection.format = std::move(format);
}

bool ArchiveListing::refuse(ArchiveInspector::Inspection::Verdict verdict, const QString& reason)
{
    judged = true;
    inspection.verdict = verdict;
    inspection.reason = reason;
    return false;
}

bool ArchiveListing::addLine(const QByteArray& line)
{
    if (judged)
        return false;
    switch (part) {
    case Part::Preamble:
        if (line == "--")
            part = Part::ArchiveBlock;
        return true;
    case Part::ArchiveBlock:
        // "--", then the archive's "Path" and "Type" lines, before anything
        // the archive itself says (its comment); its first empty line ends
        // what the archiver says of it.
        if (line == "----------")
            part = Part::Entries;
        else if (line.trimmed().isEmpty())
            formatKnown = true;
        else if (!formatKnown && line.startsWith("Type = ")) {
            inspection.format = QString::fromUtf8(line.mid(7)).trimmed();
            formatKnown = true;
        }
        return true;
    case Part::Entries:
        break;
    }
    return addEntryLine(line);
}

bool ArchiveListing::addEntryLine(const QByteArray& line)
{
    if (line.isEmpty())
        return true;
    // Every line is "Key = value" or empty; anything else (a name with a line
    // break in it) makes the listing untrustworthy, unless it is the
    // archiver's summary with nothing after it.
    if (!trailer.isEmpty())
        return refuse(ArchiveInspector::Inspection::Verdict::Unreadable,
            QStringLiteral("压缩包内容无法解析: ") + QString::fromUtf8(trailer));
    const int separator = line.indexOf(" =");
    if (separator <= 0) {
        if (isSummaryLine(line)) {
            trailer = line;
            return true;
        }
        return refuse(ArchiveInspector::Inspection::Verdict::Unreadable,
            QStringLiteral("压缩包内容无法解析: ") + QString::fromUtf8(line));
    }
    return addProperty(line.left(separator), line.mid(separator + 2), line);
}

bool ArchiveListing::addProperty(const QByteArray& key, const QByteArray& value, const QByteArray& line)
{
    using Verdict = ArchiveInspector::Inspection::Verdict;
    const bool isPath = key == "Path";
    if (hasParentStep(line) || (isPath && !ArchiveInspector::isContainedPath(QString::fromUtf8(value).trimmed())))
        return refuse(
            Verdict::Unsafe, QStringLiteral("压缩包中的文件路径超出解压目录: ") + QString::fromUtf8(value).trimmed());
    const bool link = (key == "Attributes" && attributesNameLink(value))
        || ((key == "Symbolic Link" || key == "Hard Link") && !value.trimmed().isEmpty());
    if (link)
        return refuse(Verdict::Unsafe, QStringLiteral("压缩包中含有链接文件: ") + QString::fromUtf8(value).trimmed());
    if (isPath) {
        ++paths;
        // The name as the archiver prints it after "Path = ", blanks at its
        // ends included: it is how the archiver finds the entry again.
        if (kept)
            kept->append({ QString::fromUtf8(value.startsWith(' ') ? value.mid(1) : value), 0, false, -1 });
        return addFolders(value.trimmed());
    }
    if (key == "Size")
        addSize(value.trimmed());
    if (kept && !kept->isEmpty())
        keepProperty(key, value.trimmed(), kept->last());
    return true;
}

void ArchiveListing::keepProperty(const QByteArray& key, const QByteArray& value, ArchiveInspector::Entry& entry)
{
    // A folder says so in "Folder = +" (zip) or with a "D" among its
    // attributes ("D drwxr-xr-x", 7z).
    if (key == "Size")
        entry.size = value.toLongLong();
    else if (key == "Folder")
        entry.folder = entry.folder || value == "+";
    else if (key == "Attributes")
        entry.folder = entry.folder || value.split(' ').value(0).contains('D');
    else if (key == "Method" && value == "Copy") {
        entry.stored = true;
        entry.block = -1;
    } else if (key == "Block" && !value.isEmpty()) {
        bool ok = false;
        const int block = value.toInt(&ok);
        entry.block = ok && block >= 0 && !entry.stored ? block : -1;
    }
}

void ArchiveListing::addSize(const QByteArray& text)
{
    // Saturates: a claimed size beyond any disk stays beyond it.
    ++sizes;
    everySizeStated = everySizeStated && !text.isEmpty();
    bool ok = text.isEmpty();
    const qint64 size = ok ? 0 : text.toLongLong(&ok);
    if (!ok || size < 0) {
        inspection.unpackedSize = inspection.largestSize = inspection.allocatedSize = kMax;
        return;
    }
    inspection.unpackedSize = saturatedSum(inspection.unpackedSize, size);
    inspection.largestSize = std::max(inspection.largestSize, size);
    if (size > 0)
        ++inspection.filesWithData;
    inspection.allocatedSize = saturatedSum(inspection.allocatedSize, Sizes::roundedUp(size, kBlock));
}

bool ArchiveListing::addFolders(const QByteArray& path)
{
    // The archiver makes the folders a name implies ("a/b/c.png": "a" and
    // "a/b") whether the archive lists them or not. Each prefix's hash
    // grows with the name, so a name costs one pass however deep it is.
    quint64 hash = 14695981039346656037ULL;
    for (int i = 0; i < path.size(); ++i) {
        const char c = isSeparator(path[i]) ? '/' : path[i];
        if (c == '/' && i > 0)
            folders.insert(hash);
        hash = (hash ^ quint8(c)) * 1099511628211ULL;
    }
    if (paths + qint64(folders.size()) > kMaxEntries)
        return refuse(ArchiveInspector::Inspection::Verdict::Unreadable,
            QStringLiteral("压缩包内文件过多, 不予解压: 超过 %1 个").arg(kMaxEntries));
    return true;
}

ArchiveInspector::Inspection ArchiveListing::finish()
{
    if (judged)
        return inspection;
    if (part != Part::Entries) {
        refuse(ArchiveInspector::Inspection::Verdict::Unreadable, QStringLiteral("压缩包内容无法解析: 列表不完整"));
        return inspection;
    }
    judged = true;
    inspection.verdict = ArchiveInspector::Inspection::Verdict::Safe;
    inspection.entryCount = paths + qint64(folders.size());
    // Each entry has one "Path" line and one "Size" line; an empty size, or
    // a name that adds lines of either kind, leaves a size unvouched.
    inspection.sizesVouched = everySizeStated && paths == sizes && heldToListedSizes(inspection.format);
    return inspection;
}
