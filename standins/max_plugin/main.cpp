// Plays the 3ds Max plug-in against a running client: finds the client's
// listener where the client publishes it, sends one request and prints the
// reply's payload on standard output.
//
//   max_plugin_standin [--registry] [--port N] [--timeout MS] COMMAND ...
//     login                              command 1
//     submit SCENE_DIR MAX_NAME [CAMERA...]
//                                        command 2: copies SCENE_DIR into a
//                                        folder of its own first and prints
//                                        "temp_dir: <folder>" on standard error;
//                                        the render configuration's "SavePath"
//                                        names the scene file's own folder
//     toolbox                            command 3
//     arrears CPU_CORES TASKS            command 4
//     activate                           command 100
//     raw JSON                           any payload as it is
//
// Exit codes: 0 a framed reply, 2 an unframed reply, 1 no listener, no reply
// or a scene that cannot be copied, 64 a usage error.
#include "plugin_client.h"
#include "scene_copier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: max_plugin_standin [--registry] [--port N] [--timeout MS] "
               "login|submit SCENE_DIR MAX_NAME [CAMERA...]|toolbox|arrears CORES TASKS|activate|raw JSON\n",
        stderr);
    return 64;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Builds the request of a command; otherwise the exit code: 64 for a usage
// error, 1 when the scene cannot be copied.
int buildRequest(QStringList args, QByteArray& payload)
{
    const QString command = args.takeFirst();
    if (command == "login" && args.isEmpty()) {
        payload = compact({ { "cmd", 1 } });
    } else if (command == "toolbox" && args.isEmpty()) {
        payload = compact({ { "cmd", 3 } });
    } else if (command == "activate" && args.isEmpty()) {
        payload = compact({ { "cmd", 100 } });
    } else if (command == "arrears" && args.size() == 2) {
        payload = compact({ { "cmd", 4 }, { "cup_core_number", args[0].toInt() }, { "task_number", args[1].toInt() } });
    } else if (command == "raw" && args.size() == 1) {
        payload = args[0].toUtf8();
    } else if (command == "submit" && args.size() >= 2) {
        const QString sceneDir = args.takeFirst();
        const QString tempDir = SceneCopier::copyToOwnFolder(sceneDir);
        if (tempDir.isEmpty()) {
            std::fputs("scene folder could not be copied\n", stderr);
            return 1;
        }
        std::fprintf(stderr, "temp_dir: %s\n", tempDir.toUtf8().constData());
        const QString maxName = args.takeFirst();
        // The plug-in describes each camera as an object; the client reads its "Name".
        QJsonArray cameras;
        for (const QString& name : args)
            cameras.append(QJsonObject { { "Name", name } });
        // "SavePath" is the folder of the user's scene file, where "save to the
        // scene's folder" puts the results, not the copy handed over.
        const QJsonObject config { { "Cameras", cameras }, { "Renderer", "V_Ray" },
            { "SavePath", QFileInfo(QDir(sceneDir), maxName).absolutePath() } };
        payload = compact({ { "cmd", 2 }, { "max_name", base64(maxName) }, { "temp_dir", base64(tempDir) },
            { "renderer_config", base64(QString::fromUtf8(compact(config))) } });
    } else {
        return usage();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    auto source = PluginClient::PortSource::Ini;
    int port = -1;
    int timeoutMs = 10000;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (option == "--registry")
            source = PluginClient::PortSource::Registry;
        else if (option == "--port" && !args.isEmpty())
            port = args.takeFirst().toInt();
        else if (option == "--timeout" && !args.isEmpty())
            timeoutMs = args.takeFirst().toInt();
        else
            return usage();
    }
    if (args.isEmpty())
        return usage();

    QByteArray payload;
    if (const int failure = buildRequest(args, payload))
        return failure;
    if (port < 0)
        port = PluginClient::findPort(source);
    if (port <= 0 || port > 65535) {
        std::fputs("the client's port is not published\n", stderr);
        return 1;
    }
    const PluginClient::Reply reply = PluginClient(port, timeoutMs).send(payload);
    if (!reply.received) {
        std::fprintf(stderr, "%s\n", reply.error.toUtf8().constData());
        return 1;
    }
    std::fwrite(reply.payload.constData(), 1, size_t(reply.payload.size()), stdout);
    std::fflush(stdout);
    return reply.framed ? 0 : 2;
}
