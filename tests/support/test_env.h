#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

// Every test process runs in a sandbox of its own: HOME, the data root, the
// application folder and TMPDIR all point into one temporary folder made by
// main() before anything else runs (see test_main.cpp).
namespace TestEnv {

// The sandbox root of this test process.
QString sandbox();

// A fresh, empty folder inside the sandbox.
QString freshDir(const QString& name);

// Points the application folder at dir and lays the installed programs
// (the transfer programs and 7z/vtl_7z) into it as symbolic links.
void useAppDir(const QString& dir);

inline QString binDir() { return QStringLiteral(VTL_BIN_DIR); }
inline QString sourceDir() { return QStringLiteral(VTL_SOURCE_DIR); }

inline void setEnv(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
}

} // namespace TestEnv
