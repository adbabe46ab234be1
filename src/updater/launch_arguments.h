#pragma once

#include <QStringList>

// The launcher's command line. The first copy only hands itself over to an
// elevated copy, passing "runas" and its whole argument list (the program
// included); a last argument "restart" asks for a restart.
class LaunchArguments
{
public:
    LaunchArguments() = delete;

    // Whether this copy was started by the launcher itself ("runas" second).
    static bool isElevated(const QStringList& arguments);
    // What the elevated copy is started with.
    static QStringList elevatedArguments(const QStringList& arguments);
    static bool isRestart(const QStringList& arguments);
    // What the client is started with: "runas", then "restart" on a restart.
    static QStringList clientArguments(bool restart);
};
