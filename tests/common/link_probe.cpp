// Opens each link of its arguments in the desktop's browser as the client
// does (Utils::openUrlInBrowser) and prints 1 or 0 for each: under a real
// display the toolkit then starts the desktop's opener program.
#include "utils.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    for (const QString& link : app.arguments().mid(1))
        std::printf("%d\n", Utils::openUrlInBrowser(link) ? 1 : 0);
    return 0;
}
