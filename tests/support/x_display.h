#pragma once

#include <QProcess>
#include <QString>

// An X display of the test's own (Xvfb on a free number), for what only a
// real display server answers; it ends with the object. name stays empty
// where Xvfb is missing or does not start.
class XDisplay
{
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    QString name;

private:
    QProcess server;
};
