#pragma once

#include "session_world.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// One client with a data root of its own, its settings those of a user who
// ticked "记住密码" and "自动登录" at an earlier login.
class ClientProcess
{
public:
    ClientProcess(const SessionWorld& world, const QString& name);

    void start(const QStringList& arguments);

    // Runs a program of the bin folder against this client's data root; its
    // exit code, with its standard output in `output`.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

    bool listening();

    // What the client wrote to its standard output and error since the
    // last call, as it arrives.
    QString readLog();
    // How the client stands, for a failure's message: running, or the exit
    // code or the signal it ended with, then the last lines of log.
    std::string ending(const QString& log) const;

    QJsonObject loginAnswer();

    // The client's folder of pictures from the service.
    QString pictures() const { return dataRoot + "/cache/VTL/pictures"; }

    // Its CPU time so far in seconds, and its peak resident memory in kB.
    // Its own CPU and that of the children it has waited for (the picture
    // decoders among them).
    double cpuSeconds() const { return cpuTicks(11, 14); }
    // Its own CPU alone, and that of the children it has waited for alone.
    double ownCpuSeconds() const { return cpuTicks(11, 12); }
    double childrenCpuSeconds() const { return cpuTicks(13, 14); }
    double cpuTicks(int first, int last) const;
    qint64 peakKb() const;

    QString dataRoot;
    QProcessEnvironment environment;
    // A program and its first arguments that start() runs the client
    // through, such as env with its options; empty: the client itself.
    QStringList launcher;
    QProcess process;
};

// How many times a kill test kills the client (byDefault);
// VTL_CLIENT_KILL_LOOPS sets it for a long run by hand.
int clientKillLoops(int byDefault);

// The name of the program that process runs ("vtl_7z", "vtl_uploader"...);
// empty when it has ended.
QByteArray programOf(int pid);

// Kills the client outright (SIGKILL) and waits until nothing it started is
// left running, none of its children and no copy of itself; true when so.
// What is left after the suite's deadline is killed, and named in the
// failure.
bool killLeavesNothing(ClientProcess& client);

// Changes the stand-in's record of the world's account (its avatar
// "avatar", its customer-service picture "customerWXImgUrl", each an
// address) as the service's web host is told to.
void changeAccount(SessionWorld& world, QJsonObject change);

// A picture as a file the stand-in's web host serves under /files/.
struct Picture
{
    const char* name;
    QByteArray bytes;
    const char* refusal; // nullptr: shows, or may be refused with any reason
};

// A fresh folder of this name whose files/ holds these pictures.
QString writtenFolder(const QString& name, const std::vector<Picture>& pictures);

// The address of a picture the world's stand-in serves under /files/.
QString served(SessionWorld& world, const QString& picture);

// The stand-in serves the files of folder under /files/ and names these of
// them as its adverts.
SessionWorld::Tune withAdverts(const QStringList& adverts, const QString& folder);
