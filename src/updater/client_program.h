#pragma once

#include <QString>
#include <QStringList>

// The tray client of this install, always named by its absolute path in the
// application folder so that no other program of the same name is touched.
class ClientProgram
{
public:
    ClientProgram() = delete;

    static QString path();
    // Whether a running client holds its executable, so that it must not be
    // replaced now.
    static bool inUse();
    // Force-ends every running copy and waits, at most maxWaitMs, until they
    // are gone: the kill is only a request, and an update must not find the
    // ended client still holding its files.
    static void end(int maxWaitMs);
    static bool start(const QStringList& arguments);
};
