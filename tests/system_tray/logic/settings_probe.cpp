// Runs one operation of the settings store in a process of its own and prints
// the result: the tests see exit codes and what survives a restart.
//   settings_probe init                 opens through Settings::init()
//   settings_probe no-driver            hides the SQL drivers, then opens
//   settings_probe set KEY VALUE | get KEY
//   settings_probe password-set TEXT | password-get
//   settings_probe record-add ID FOLDER | record-get ID
#include "settings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    if (command == "init") {
        if (!Settings::init())
            return -1;
        print("opened");
        return 0;
    }
    if (command == "no-driver")
        QCoreApplication::setLibraryPaths({});
    Settings* settings = Settings::instance();
    if (command == "set")
        print(settings->set(args.value(1), args.value(2)) ? "ok" : "failed");
    else if (command == "get")
        print(settings->get(args.value(1)));
    else if (command == "password-set")
        settings->setPassword(args.value(1));
    else if (command == "password-get")
        print(settings->getPassword());
    else if (command == "record-add")
        print(settings->addDownloadRecord(args.value(1), args.value(2)) ? "ok" : "failed");
    else if (command == "record-get") {
        QString folder;
        print(settings->getDownloadRecord(args.value(1), folder) ? folder : QStringLiteral("<none>"));
    }
    return 0;
}
