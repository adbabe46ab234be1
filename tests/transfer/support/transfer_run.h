#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One run of a built transfer program (vtl_uploader, vtl_downloader) as a
// child process, with its standard output taken line by line as it arrives.
struct TransferRun
{
    QByteArray output;
    QStringList lines;
    QList<qint64> lineTimes; // milliseconds after the start, per line
    int exitCode = -1;
    bool finished = false;
    // Killed because it printed no line for the run's quiet limit.
    bool fellQuiet = false;

    int count(const QString& prefix) const;
    QStringList linesStartingWith(const QString& prefix) const;
};

namespace TransferProgram {

// The encoded argument the client would pass for this JSON object.
QString argument(const QJsonObject& settings);

// Pauses shortened so that failing runs end quickly; the rest stays real.
QMap<QString, QString> quickPauses();

// Runs program from the build's bin folder with the given arguments, extra
// environment and standard input, waiting at most timeoutMs; a program still
// running then is killed. With a quietLimitMs, so is a program that prints no
// line for that long, so that a check that each step ends in time fails at the
// first step that does not.
TransferRun run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {},
    int timeoutMs = 120000, const QByteArray& input = {}, int quietLimitMs = 0);

} // namespace TransferProgram
