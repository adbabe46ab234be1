#pragma once

#include <QString>

// Sets up glog once per process: per-severity files "log/<NAME>_I_",
// "log/<NAME>_W_", "log/<NAME>_E_" with the extension ".LOG" in the
// application folder, unbuffered, at most 10 MB each.
class Logger
{
public:
    Logger() = delete;

    // stderrLevel: 0 INFO, 1 WARNING, 2 ERROR and above go to standard error too.
    static void init(const QString& name, int stderrLevel);
};
