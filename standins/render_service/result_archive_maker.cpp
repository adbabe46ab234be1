/*
 * Writes the pictures and extra files into a temporary folder, runs the archiver there and reads
 * the archive back into memory. The folder and its contents disappear when make() returns, on
 * failure too.
 */
#include "result_archive_maker.h"

#include "picture_maker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace render_standin {

ResultArchiveMaker::ResultArchiveMaker(const QString& archiver, int extraFiles, int extraBytes)
    : _archiver(archiver)
    , _extraFiles(extraFiles)
    , _extraBytes(extraBytes)
{
}

// Replaces characters that file names cannot hold on Windows, so "hall/left:1" becomes
// "hall_left_1.png". An empty name, "." or ".." gives way to the camera's position: index 0 yields
// "camera1.png".
QString ResultArchiveMaker::pictureName(const QString& camera, int index)
{
    QString base = camera;
    base.replace(QRegularExpression(R"([\\/:*?"<>|\x00-\x1f])"), "_");
    if (base.isEmpty() || base == "." || base == "..")
        base = QStringLiteral("camera%1").arg(index + 1);
    return base + ".png";
}

bool ResultArchiveMaker::make(const std::vector<CameraShot>& cameras, QByteArray& archive, QString& error) const
{
    QTemporaryDir work;
    if (!work.isValid()) {
        error = "no temporary folder: " + work.errorString();
        return false;
    }
    // The arguments add files to a 7z archive, without a progress display and answering yes to
    // questions, since nobody is there to reply.
    QStringList arguments { "a", "-t7z", "-bd", "-y", "result.7z" };
    QStringList written;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        QString name = pictureName(cameras[i].name, int(i));
        // Different cameras can end up with one file name. If the second camera is also called
        // "front", its picture becomes "2_front.png" instead of overwriting the first.
        if (written.contains(name))
            name = QStringLiteral("%1_%2").arg(i + 1).arg(name);
        // Local to the loop, so the file is closed, and its data written out, before the archiver
        // runs.
        QFile picture(work.filePath(name));
        if (!picture.open(QIODevice::WriteOnly)
            || picture.write(PictureMaker::png(cameras[i].name, cameras[i].size)) < 0) {
            error = picture.fileName() + ": " + picture.errorString();
            return false;
        }
        written.append(name);
    }
    for (int i = 1; i <= _extraFiles; ++i) {
        const QString name = QStringLiteral("extra_%1.bin").arg(i);
        QFile extra(work.filePath(name));
        QByteArray bytes(_extraBytes, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        if (!extra.open(QIODevice::WriteOnly) || extra.write(bytes) < 0) {
            error = extra.fileName() + ": " + extra.errorString();
            return false;
        }
        written.append(name);
    }
    // Random bytes do not shrink: stored as they are, they cost no time.
    if (_extraFiles > 0)
        arguments.insert(1, "-mx0");
    arguments += written;

    // A plain program name is looked up in PATH. An absolute path is taken unchecked, so a wrong
    // one shows up as a failed start below.
    const QString program = QDir::isAbsolutePath(_archiver) ? _archiver : QStandardPaths::findExecutable(_archiver);
    if (program.isEmpty()) {
        error = "archiver not found: " + _archiver;
        return false;
    }
    QProcess process;
    // The file names are relative to this folder, which keeps folder paths out of the archive.
    process.setWorkingDirectory(work.path());
    // Puts the archiver's error output into readAll() for the message below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits two minutes at most. A program that could not start also makes waitForFinished()
    // return false.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = "archiver failed: " + QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    QFile result(work.filePath("result.7z"));
    if (!result.open(QIODevice::ReadOnly)) {
        error = result.fileName() + ": " + result.errorString();
        return false;
    }
    // The caller's archive is touched only here, after everything else has succeeded.
    archive = result.readAll();
    return true;
}

} // namespace render_standin
