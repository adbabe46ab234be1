/*
 * Looks up 3ds Max programs through the registry and copies the start-up script beside a chosen
 * one. The search yields paths to 3dsmax.exe; the install step takes such a path, checks it again
 * and derives the target folder from it. Nothing is kept between calls, so a path from elsewhere
 * can be installed to as well.
 */
#include "plugin_installer.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/registry.h"

namespace {

const QString kMaxKey = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax");
const QString kMax2012Key = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/14.0");
const QString kMaxExe = QStringLiteral("3dsmax.exe");
const QString kStartupScript = QStringLiteral("vantrel_startup.mse");

void collect(const QString& key, QList<PluginInstaller::Installation>& found)
{
    for (const QString& version : Registry::childKeys(key)) {
        const QString versionKey = key + '/' + version;
        const QString installDir = Registry::value(versionKey, QStringLiteral("Installdir")).toString();
        const QString exe = Filepath::join({ installDir, kMaxExe });
        // A key without Installdir gives an empty string, so it is dropped here whatever path the
        // join made of it.
        if (installDir.isEmpty() || !Filepath::exists(exe))
            continue;
        found.append({ exe, Registry::value(versionKey, QStringLiteral("ProductName")).toString() });
    }
}

} // namespace

QList<PluginInstaller::Installation> PluginInstaller::findInstallations()
{
    QList<Installation> found;
    collect(kMaxKey, found);
    // The first pass looks one level down only, so installations registered beneath 14.0 need a
    // pass of their own. Results are not merged: a program named in both places is listed twice.
    collect(kMax2012Key, found);
    return found;
}

QString PluginInstaller::sourceScriptPath()
{
    return Filepath::join({ AppPaths::appDir(), QStringLiteral("maxscript"), kStartupScript });
}

QString PluginInstaller::targetScriptPath(const QString& maxExePath)
{
    return Filepath::join(
        { Filepath::dir(maxExePath), QStringLiteral("stdplugs"), QStringLiteral("vtl"), kStartupScript });
}

bool PluginInstaller::install(const QString& maxExePath, QString& message)
{
    if (!Filepath::exists(maxExePath)) {
        message = QStringLiteral("路径不正确，没有在路径下找到3dsMax.exe");
        return false;
    }
    const QString source = sourceScriptPath();
    const QString target = targetScriptPath(maxExePath);
    if (!Filepath::copyFile(source, target, message)) {
        // Replaces anything the copy may have put into message.
        message = QStringLiteral("插件文件拷贝失败: %1 -> %2，请尝试以管理员身份重新运行Vantrel。").arg(source, target);
        return false;
    }
    return true;
}
