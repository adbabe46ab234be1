// Opens each link of its arguments in the desktop's browser as the client
// does (Utils::openUrlInBrowser) and prints 1 or 0 for each: under a real
// display the toolkit then starts the desktop's opener program. Like the
// client, it then stays until every address it handed over was fetched or
// has expired (after the milliseconds of VTL_PROBE_EXPIRY_MS, when given).
#include "link_handover.h"
#include "utils.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    LinkHandover* handover = LinkHandover::instance();
    const int expiry = qEnvironmentVariableIntValue("VTL_PROBE_EXPIRY_MS");
    if (expiry > 0)
        handover->setExpiry(std::chrono::milliseconds(expiry));
    for (const QString& link : app.arguments().mid(1))
        std::printf("%d\n", Utils::openUrlInBrowser(link) ? 1 : 0);
    std::fflush(stdout);
    if (handover->pendingCount() == 0)
        return 0;
    QObject::connect(handover, &LinkHandover::sglSettled, &app, &QCoreApplication::quit);
    return app.exec();
}
