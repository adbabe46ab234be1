#pragma once

#include <QString>

// Makes the listener findable: the port token in the plug-in INI file and in
// the registry, where the plug-in scripts and a second copy of the client look
// it up, and the client's uninstall entry and install folder.
class PluginPublisher
{
public:
    PluginPublisher() = delete;

    // "RPC[<port>]RPC" as UTF-8, then Base64.
    static QString portToken(int port);
    // The first run of digits in the decoded token; -1 when there is none.
    static int portFromToken(const QString& token);

    // The INI file "plugin" under the data root.
    static QString iniFilePath();
    // The port that the INI file publishes; -1 when there is none.
    static int publishedPort();

    // Writes, in order: the INI file's "server_port" and "install_dir", the
    // user's "RPC_PARAM", the uninstall entry and the install folder. No
    // write is verified.
    static void publish(int port);
};
