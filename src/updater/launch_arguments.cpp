/*
 * Builds and reads the argument lists that pass from the launcher to its elevated copy and to the
 * client.
 */
#include "launch_arguments.h"

namespace {
const QString kRunas = QStringLiteral("runas");
const QString kRestart = QStringLiteral("restart");
} // namespace

bool LaunchArguments::isElevated(const QStringList& arguments)
{
    return arguments.size() >= 2 && arguments.at(1) == kRunas;
}

QStringList LaunchArguments::elevatedArguments(const QStringList& arguments)
{
    // The list "app restart" arrives in the elevated copy as "app runas app restart": "runas" is
    // at index 1 and "restart" is still last, so both tests work there.
    return QStringList { kRunas } + arguments;
}

bool LaunchArguments::isRestart(const QStringList& arguments)
{
    return !arguments.isEmpty() && arguments.last() == kRestart;
}

QStringList LaunchArguments::clientArguments(bool restart)
{
    QStringList result { kRunas };
    if (restart)
        result << kRestart;
    return result;
}
