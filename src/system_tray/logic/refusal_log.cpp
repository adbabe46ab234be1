#include "refusal_log.h"

#include <glog/logging.h>

RefusalLog::RefusalLog(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(std::chrono::minutes(1));
    connect(&timer, &QTimer::timeout, this, [this] {
        // With nothing refused since the last line the timer stays off, and
        // the next refusal is logged at once.
        if (otherUser + unknownOwner > 0)
            writeLine();
    });
}

std::chrono::milliseconds RefusalLog::interval() const
{
    return timer.intervalAsDuration();
}

void RefusalLog::setInterval(std::chrono::milliseconds interval)
{
    // A running interval starts again with the new length.
    timer.setInterval(interval);
}

void RefusalLog::count(Reason reason)
{
    ++(reason == Reason::OtherUser ? otherUser : unknownOwner);
    if (!timer.isActive())
        writeLine();
}

void RefusalLog::writeLine()
{
    LOG(WARNING) << "拒绝插件连接 (自上一条起): 其他用户的 " << otherUser << " 个, 无法确认用户的 " << unknownOwner
                 << " 个";
    otherUser = 0;
    unknownOwner = 0;
    timer.start();
}
