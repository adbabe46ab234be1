// remember_login: leaves the client's settings store as a returning user's:
// the account and its password remembered, automatic login on, finished
// tasks' results downloaded by themselves into one folder and not opened on
// the desktop.
//
//   remember_login --phone P --password W --save-dir DIR [--no-auto-login] [--skin N]
//
// --no-auto-login leaves the fields filled and waits for the user's login;
// --skin picks the skin (0 default, 1 dark, 2 fresh).
//
// Exit codes: 0 stored, 1 the store or the result folder cannot be made, 64 a
// usage error.
#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        { "phone", "Account to remember.", "phone" },
        { "password", "Its password.", "password" },
        { "save-dir", "Folder the results are saved into.", "dir" },
        { "no-auto-login", "Leave automatic login off." },
        { "skin", "Skin: 0 default, 1 dark, 2 fresh.", "skin", "0" },
    });
    parser.process(app);
    if (!parser.isSet("phone") || !parser.isSet("password") || !parser.isSet("save-dir")) {
        std::fputs("remember_login: --phone, --password and --save-dir are needed\n", stderr);
        return 64;
    }
    // The store passes over a save folder that is not there, for one in the
    // home folder: it must exist before the first result comes.
    const QString saveDir = parser.value("save-dir");
    if (!QDir().mkpath(saveDir)) {
        std::fprintf(stderr, "remember_login: cannot make %s\n", qPrintable(saveDir));
        return 1;
    }
    if (!Settings::init())
        return 1;
    Settings* settings = Settings::instance();
    settings->setLoginNumber(parser.value("phone"));
    settings->setPassword(parser.value("password"));
    settings->setRememberPassword(true);
    settings->setAutoLogin(!parser.isSet("no-auto-login"));
    settings->setSkin(params::Skin(parser.value("skin").toInt()));
    settings->setDefaultSavePath(saveDir);
    settings->setAutoDownload(true);
    settings->setAutoOpenDir(false);
    return 0;
}
