#include "zipper.h"

#include "disk_space_text.h"
#include "output_watch.h"
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <glog/logging.h>

namespace {

// 7-Zip redraws its progress in place: with carriage returns on Windows, with
// backspaces elsewhere. Its lines are what lies between any of these and
// line breaks.
QString lastPieceAfterRedraw(const QString& text)
{
    return text.mid(text.lastIndexOf(QRegularExpression("[\r\b]")) + 1);
}

QStringList linesOf(const QString& text)
{
    return text.split(QRegularExpression("[\r\b\n]"));
}

bool hasLineOfItsOwn(const QString& text, const QString& line)
{
    for (const QString& candidate : linesOf(text)) {
        if (candidate.trimmed() == line)
            return true;
    }
    return false;
}

// The lines of the archiver's standard error ("ERROR: errno=28 : No space
// left on device"), one after the other.
QString errorLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : linesOf(text)) {
        const QString words = line.simplified();
        if (!words.isEmpty())
            lines << words;
    }
    return lines.join(QLatin1String("; "));
}

} // namespace

Zipper::Zipper(QString archive, QString dir)
    : process(AppPaths::archiverPath())
    , archive(std::move(archive))
    , dir(std::move(dir))
{
    process.setErrorHandler([this](const QByteArray& chunk) { archiverErrors.add(chunk); });
    if (QCoreApplication::instance())
        connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Zipper::kill, Qt::DirectConnection);
}

bool Zipper::compress()
{
    // "-r0" recurses for wildcard names only: "folder/*" packs the whole tree, while a
    // single file does not pull in same-named files from the folders below it.
    QStringList arguments { "-r0", "a", "-t7z", "-bsp1", archive, dir, "-y" };
    if (storeLinksAsLinks)
        arguments.prepend("-snl");
    // Archives lie in temporary folders until they are uploaded; nobody else
    // may read them, nor the folder the archiver makes for them.
    process.setPrivateFiles(true);
    return runProgress(arguments);
}

bool Zipper::uncompress()
{
    QStringList arguments { "-bsp1", "x", archive, QString("-o%1").arg(dir), "-aoa" };
    // "-spd" takes "*", "?" and "[" in a listed name as themselves.
    if (!names.isEmpty())
        arguments << "-spd" << "-scsUTF-8" << "@" + names;
    output.clear();
    archiverErrors = ArchiverErrors();
    errorText.clear();
    unpacking = true;
    if (killed) {
        // Ended between two parts.
        errorText = QStringLiteral("解压已中止");
        return false;
    }
    process.setFileSizeLimit(limits.fileBytes);
    return limits.bytes < 0 ? runProgress(arguments) : runWithinLimits(arguments);
}

QByteArray Zipper::nameList(const QStringList& names)
{
    // The archiver trims each line and then takes one pair of quotes off:
    // quoted, a name keeps the blanks at its ends and its own quotes.
    QByteArray list;
    for (const QString& name : names)
        list += '"' + name.toUtf8() + "\"\n";
    return list;
}

bool Zipper::runWithinLimits(const QStringList& arguments)
{
    OutputWatch watch(dir, limits, [this] { process.killAtOnce(); });
    watch.start();
    bool ok = runProgress(arguments);
    watch.stop();
    QString reason;
    if (!watch.withinLimits(reason, lastLook)) {
        errorText = reason;
        LOG(ERROR) << errorText.toStdString() << ": " << archive.toStdString();
        ok = false;
    }
    return ok;
}

bool Zipper::runProgress(const QStringList& arguments)
{
    const std::string command = (process.program() + " " + arguments.join(' ')).toStdString();
    LOG(INFO) << command;
    const ChildProcess::Outcome outcome
        = process.run(arguments, [this](const QByteArray& chunk) { read7zOutput(chunk); });
    if (outcome == ChildProcess::Outcome::StartFailed) {
        LOG(ERROR) << "拉起7z.exe失败: " << process.error() << " " << process.errorString().toStdString();
        errorText = "拉起压缩程序失败 " + process.errorString();
        return false;
    }
    if (outcome == ChildProcess::Outcome::WaitFailed) {
        LOG(ERROR) << "等待7z.exe结束出错: " << process.error() << " " << process.errorString().toStdString();
        errorText = "等待压缩程序结束错误 " + process.errorString();
        return false;
    }
    LOG(INFO) << command << "\n" << output.toStdString();
    // The system's own words (no space left, permission denied) come on
    // standard error. They go to the log alone: the verdict and the error
    // text are the archiver's summary on standard output.
    const QString errorOutput = errorLines(QString::fromLocal8Bit(process.errorOutput()));
    if (!errorOutput.isEmpty())
        LOG(WARNING) << "压缩程序错误输出: " << errorOutput.toStdString();
    const QString transcript = QString::fromUtf8(output);
    if (hasLineOfItsOwn(transcript, "Everything is Ok"))
        return true;
    archiverErrors.finish();
    // The files are whole; only their modes stay as the disk shows them.
    if (unpacking && archiverErrors.onlyAttributesUnset(transcript)) {
        LOG(WARNING) << "压缩程序未能设置文件属性, 文件已完整解压: "
                     << archiverErrors.attributeLines().join(QLatin1String("; ")).toStdString();
        return true;
    }
    errorText = diskFullText();
    if (errorText.isEmpty() && unpacking && archiverErrors.fileTooLarge() && limits.fileBytes >= 0)
        errorText = QStringLiteral("解压出的文件超过压缩包列出的最大文件 %1 字节, 已中止解压").arg(limits.fileBytes);
    if (errorText.isEmpty())
        errorText = lastPieceAfterRedraw(transcript);
    return false;
}

QString Zipper::diskFullText() const
{
    if (!archiverErrors.diskFull())
        return QString();
    const bool inodes = OutputWatch::inodesRunOut(unpacking ? dir : QFileInfo(archive).absolutePath());
    const QString what = unpacking ? QStringLiteral("解压") : QStringLiteral("压缩");
    return QString::fromUtf8(DiskSpaceText::kPrefix)
        + (inodes ? QStringLiteral("磁盘上的文件数已达上限, %1未能完成") : QStringLiteral("磁盘已满, %1未能完成"))
              .arg(what);
}

void Zipper::read7zOutput(const QByteArray& chunk)
{
    output += chunk;
    if (!progressCallback)
        return;
    static const QRegularExpression percentage("(\\d{1,3})%");
    const QRegularExpressionMatch match = percentage.match(QString::fromUtf8(chunk));
    if (!match.hasMatch())
        return;
    const int percent = match.captured(1).toInt();
    if (percent > 99)
        return;
    // The first percentage is reported at once, later ones once the whole
    // second has moved on by 2.
    const qint64 now = secondsClock();
    if (now - lastReportTime > 1) {
        lastReportTime = now;
        progressCallback(percent);
    }
}

std::string Zipper::getErrorMessage() const
{
    return errorText.toStdString();
}

void Zipper::kill()
{
    LOG(WARNING) << "杀掉压缩程序 " << process.program().toStdString();
    killed = true;
    process.kill();
}
