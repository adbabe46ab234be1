/*
 * Turns the listener's port into a Base64 token, stores it in an INI file and the registry, and
 * reads it back from the INI file. Writer and reader share the file path, the "settings" group and
 * the "server_port" key, so these must change together. Publishing also rewrites the uninstall
 * entry and the install folder.
 */
#include "plugin_publisher.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/private_file.h"
#include "platform/private_folder.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>

namespace {

const QString SettingsFilename = QStringLiteral("plugin");
const QString kUserKey = QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/MRVN/Vantrel");
const QString kUninstallKey
    = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Microsoft/Windows/CurrentVersion/Uninstall/Vantrel");
const QString kInstallKey = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Vantrel");
const QString kDisplayName = QStringLiteral("Vantrel");

// The publisher shown in the list of installed programs is the application's
// organisation, as the shell configures it.
QString publisherName()
{
    const QString organisation = QCoreApplication::organizationName();
    return organisation.isEmpty() ? kDisplayName : organisation;
}

} // namespace

QString PluginPublisher::portToken(int port)
{
    // Port 5000 becomes "RPC[5000]RPC" and then "UlBDWzUwMDBdUlBD".
    return QString::fromLatin1(QStringLiteral("RPC[%1]RPC").arg(port).toUtf8().toBase64());
}

int PluginPublisher::portFromToken(const QString& token)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(token.toLatin1()));
    // Only digits are looked for, not the RPC brackets, so a decoded "RPC[5000]RPC" and a plain
    // "5000" both give 5000.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+)")).match(decoded);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    // A run of digits too large for an int also ends as -1, but 70000 is returned as it is;
    // callers check the port range themselves.
    const int port = match.captured(1).toInt(&ok);
    return ok ? port : -1;
}

QString PluginPublisher::iniFilePath()
{
    return Filepath::join({ AppPaths::dataRoot(), SettingsFilename });
}

int PluginPublisher::publishedPort()
{
    QSettings ini(iniFilePath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("settings"));
    // A missing file or entry gives an empty token, which holds no digits and so reads as -1.
    return portFromToken(ini.value(QStringLiteral("server_port")).toString());
}

void PluginPublisher::publish(int port)
{
    const QString token = portToken(port);
    const QString appDir = AppPaths::appDir();

    PrivateFolder::dataRoot();
    // Made private before the first write; the writes keep the file's mode.
    PrivateFile::ensure(iniFilePath());
    {
        QSettings ini(iniFilePath(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("settings"));
        ini.setValue(QStringLiteral("server_port"), token);
        // Works on a copy because replace() changes its string in place and appDir is needed
        // unchanged below. Forward slashes also avoid the backslash, which is an escape character
        // in QSettings' INI format.
        ini.setValue(QStringLiteral("install_dir"), QString(appDir).replace('\\', '/'));
        ini.endGroup();
        // Writes the file out now, ahead of the registry entries.
        ini.sync();
    }

    Registry::setValue(kUserKey, QStringLiteral("RPC_PARAM"), token);

    // Native separators: backslashes where the registry is Windows'.
    Registry::setValue(kUninstallKey, QStringLiteral("DisplayIcon"),
        QDir::toNativeSeparators(AppPaths::programPath(QStringLiteral("VantrelSystemTrayIcon.exe"))));
    Registry::setValue(kUninstallKey, QStringLiteral("DisplayName"), kDisplayName);
    // VTL_VERSION must expand to a string literal, as QStringLiteral builds its data at compile
    // time.
    Registry::setValue(kUninstallKey, QStringLiteral("DisplayVersion"), QStringLiteral(VTL_VERSION));
    Registry::setValue(kUninstallKey, QStringLiteral("Publisher"), publisherName());
    Registry::setValue(kUninstallKey, QStringLiteral("UninstallString"),
        QDir::toNativeSeparators(AppPaths::programPath(QStringLiteral("uninstall.exe"))));

    // Keeps the separators appDir came with, unlike the INI entry.
    Registry::setValue(kInstallKey, QStringLiteral("Install_Dir"), appDir);
}
