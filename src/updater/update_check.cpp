#include "update_check.h"

#include "client_program.h"
#include "file_trust.h"
#include "filepath.h"
#include "hot_update.h"
#include "utils.h"

#include <QProcess>

#include <glog/logging.h>

namespace {

// The installer files come from outside the system; on this platform
// executables carry no ".exe".
const QString kInstaller = QStringLiteral("vtl_update_install");
const QString kInstallerCheck = QStringLiteral("vtl_update_install.dat");
const QString kInstallerTarget = QStringLiteral("vtl_install");

bool isTrusted(const QString& path)
{
    QString reason;
    if (FileTrust::isPrivate(path, reason))
        return true;
    LOG(WARNING) << "更新安装包文件不可信, 不予使用: " << path.toStdString() << " " << reason.toStdString();
    return false;
}

} // namespace

UpdateCheck::UpdateCheck(QString appDir, QString tempDir)
    : appDir(std::move(appDir))
    , tempDir(std::move(tempDir))
{
}

UpdateCheck::Outcome UpdateCheck::checkUpdate()
{
    if (ClientProgram::inUse())
        return Outcome::ClientMayStart;
    if (startFullInstaller())
        return Outcome::InstallerStarted;
    applyHotUpdate();
    return Outcome::ClientMayStart;
}

bool UpdateCheck::startFullInstaller()
{
    const QString installer = Filepath::join({ tempDir, kInstaller });
    const QString checkFile = Filepath::join({ tempDir, kInstallerCheck });
    if (!Filepath::exists(installer) || !Filepath::exists(checkFile)) {
        LOG(INFO) << "没有发现更新安装包";
        return false;
    }
    if (!isTrusted(installer) || !isTrusted(checkFile) || !verify(installer, checkFile))
        return false;

    const QString target = Filepath::join({ tempDir, kInstallerTarget });
    const bool removed = Filepath::remove(target);
    LOG(INFO) << "删除文件 " << target.toStdString() << " " << removed;
    if (!Filepath::rename(installer, target)) {
        LOG(ERROR) << "更新包重命名失败: " << installer.toStdString() << " => " << target.toStdString();
        return false;
    }
    const bool started = QProcess::startDetached(target, {});
    LOG(INFO) << "启动程序 " << target.toStdString() << " " << started;
    return started;
}

void UpdateCheck::applyHotUpdate()
{
    const QString package = Filepath::join({ appDir, "update", "pkg" });
    const QString checkFile = Filepath::join({ appDir, "update", "dat" });
    if (!Filepath::exists(package) || !Filepath::exists(checkFile)) {
        LOG(INFO) << "没有发现热更新包";
        return;
    }
    // A pair that does not verify stays: the client's next check replaces
    // both files with what the storage host offers then.
    if (!verify(package, checkFile))
        return;
    HotUpdate update(package, appDir, Filepath::join({ appDir, "update", ".staging" }));
    const HotUpdate::Result result = update.apply();
    const bool applied = result == HotUpdate::Result::Applied;
    LOG(INFO) << "解压缩更新包: " << applied << (applied ? "" : " " + update.errorMessage().toStdString());
    // A package that did not unpack goes like a used one; the client fetches
    // it again while the storage host offers it. Only one that unpacked whole
    // but met a file the install could not give up now waits for the next start.
    if (result == HotUpdate::Result::Postponed) {
        LOG(INFO) << "保留更新包, 下次启动时再试: " << package.toStdString();
        return;
    }
    for (const QString& path : { package, checkFile })
        LOG(INFO) << "删除文件: " << path.toStdString() << Filepath::remove(path);
}

bool UpdateCheck::verify(const QString& file, const QString& checkFile)
{
    QString expected;
    QString error;
    if (!Utils::readSimpleFile(checkFile, error, expected)) {
        LOG(WARNING) << "文件读取失败: " << checkFile.toStdString();
        return false;
    }
    QString md5;
    if (!Filepath::fileMd5(md5, file)) {
        LOG(WARNING) << "计算文件md5失败: " << file.toStdString();
        return false;
    }
    const bool equal = md5 == expected;
    LOG(INFO) << "MD5验证结果 " << md5.toStdString() << " " << expected.toStdString() << " " << equal;
    return equal;
}
