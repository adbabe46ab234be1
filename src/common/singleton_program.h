#pragma once

#include <QString>

// Tells a starting program whether another copy of it already runs.
class SingletonProgram
{
public:
    explicit SingletonProgram(QString key);

    // False when this process now holds the key; true when another copy (or
    // an earlier guard of this process) holds it.
    bool isRunning();

private:
    QString key;
};
