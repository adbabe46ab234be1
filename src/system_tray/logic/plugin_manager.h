#pragma once

#include "plugin_connection.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class PluginServer;
class Session;

// The client's end of the link with the 3ds Max plug-in: a TCP listener on the
// loopback address that answers one framed JSON request per connection from a
// process of the same user, the
// publication of its port, and the installation of the plug-in into 3ds Max.
// Lives on the GUI thread; every handler runs there.
class PluginManager : public QObject
{
    Q_OBJECT

public:
    struct InstallResult
    {
        bool success = false;
        QString message;
        QString productName;
        QString version;
        QString installDir;
    };

    // What the answers need of the session's account snapshot. The shell sets
    // it once the session exists; until then nobody counts as logged in.
    struct AccountSource
    {
        std::function<int()> userId; // -1 when nobody is logged in
        std::function<float()> balance;
        std::function<qint64()> level;
        std::function<bool(int cpuCoreNumber, int taskNumber)> mayArrears;

        // The answers read from this session's account snapshot.
        static AccountSource of(Session* session);
    };

    static PluginManager* instance();

    static void setAccountSource(const AccountSource& source);
    // Run before the start-up installation: unpacks a downloaded plug-in script
    // update into the "maxscript" folder (set by the shell).
    void setScriptUpdateUnpacker(std::function<void()> unpacker);
    // The times a connection is given for its header, the rest of its
    // request and closing after a reply; for connections accepted from now on.
    void setTimeouts(const PluginConnection::Timeouts& timeouts);
    // How often refused connections are logged (a minute); for tests.
    void setRefusalLogInterval(std::chrono::milliseconds interval);

    // Listens, publishes the port and installs the plug-in: once per process.
    void startPluginListener();
    // 0 until the listener runs.
    quint16 serverPort() const;

    bool installPlugin(const QString& maxExePath, QString& message);
    QList<InstallResult> autoInstallPlugin();

    // A second copy of the client asks the running one to show its window;
    // false when no running copy could be reached or none answered.
    static bool activateWindow();
    // The toolbox rule, shared by the toolbox page and the plug-in's toolbox
    // query: logged in, and a balance of at least 50 or gold membership (2) or above.
    static bool toolboxEntitled();
    static bool showMax3DFactory(QString& reason);
    static bool isLogin(int& userId);
    static bool mayArrears(int cpuCoreNumber, int taskNumber);

signals:
    void sglNewTask(QString cgFileName, QString tmpDir, QString renderConfig);
    void sglActivateWindow();

private:
    PluginManager();

    void acceptConnections();
    PluginConnection::Reply answer(const QByteArray& payload);

    QMutex mutex;
    PluginServer* server;
    std::function<void()> scriptUpdateUnpacker;
    PluginConnection::Timeouts connectionTimeouts;
    int openConnections = 0;
};
