/*
 * Lays the given files into a fresh folder, runs 7-Zip or tar there and returns the bytes of the
 * archive. The source folder is the tool's working directory, so members are named relative to it.
 * If the tool produces no archive, the result is empty.
 */
#include "package_builder.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Runs a tool in folder and returns what it wrote to archive.
QByteArray build(const QString& program, const QStringList& arguments, const QString& folder, const QString& archive)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.start(program, arguments);
    tool.waitForFinished(30000);
    return readFile(archive);
}

} // namespace

namespace PackageBuilder {

QByteArray sevenZip(const QMap<QString, QByteArray>& files)
{
    const QString source = TestEnv::freshDir("package_source");
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(source + "/" + it.key(), it.value());
    // The archive gets a folder of its own, so that "*" cannot pick it up as a member.
    const QString archive = TestEnv::freshDir("package") + "/pkg.7z";
    // "*" is expanded by 7-Zip itself; "-ms=off" gives every file its own block.
    return build(TestEnv::binDir() + "/7z/vtl_7z", { "a", "-t7z", "-ms=off", archive, "*" }, source, archive);
}

QByteArray corruptSevenZip(const QMap<QString, QByteArray>& files)
{
    QByteArray archive = sevenZip(files);
    // The length stays the same: in an archive of 1000 bytes, bytes 500 to 507 become 0xff.
    archive.replace(archive.size() / 2, 8, QByteArray(8, '\xff'));
    return archive;
}

QByteArray tar(const QMap<QString, QByteArray>& members)
{
    const QString root = TestEnv::freshDir("tar_source");
    // One level below root, so that a member "../outside.txt" is written to root and still lies in
    // the fresh folder.
    const QString inner = root + "/inner";
    QDir().mkpath(inner);
    QStringList names;
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QString path = inner + "/" + it.key();
        // The link is made without looking at its target, which need not exist: "->../../outside"
        // links to "../../outside".
        if (it.value().startsWith("->")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ::symlink(it.value().mid(2).constData(), QFile::encodeName(path).constData());
        } else {
            writeFile(path, it.value());
        }
        names << it.key();
    }
    const QString archive = root + "/pkg.tar";
    // "-P" keeps leading "../" in the member names.
    return build("tar", QStringList { "-cPf", archive } + names, inner, archive);
}

} // namespace PackageBuilder
