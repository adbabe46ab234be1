// remember_login: leaves the client's settings store as a returning user's:
// the account and its password remembered, automatic login on, results saved
// into one folder and not opened on the desktop.
//
//   remember_login --phone P --password W --save-dir DIR
//
// Exit codes: 0 stored, 1 the store cannot be opened, 64 a usage error.
#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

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
    });
    parser.process(app);
    if (!parser.isSet("phone") || !parser.isSet("password") || !parser.isSet("save-dir")) {
        std::fputs("remember_login: --phone, --password and --save-dir are needed\n", stderr);
        return 64;
    }
    if (!Settings::init())
        return 1;
    Settings* settings = Settings::instance();
    settings->setLoginNumber(parser.value("phone"));
    settings->setPassword(parser.value("password"));
    settings->setRememberPassword(true);
    settings->setAutoLogin(true);
    settings->setDefaultSavePath(parser.value("save-dir"));
    settings->setAutoOpenDir(false);
    return 0;
}
