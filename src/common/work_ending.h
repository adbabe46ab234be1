#pragma once

// The end of a program that runs transfers and unpackings on its queues. A
// transfer or an unpacking still under way ends with the program: its child
// is ended (and none starts any more), and the task that runs returns and
// lets go before the process goes. A task that reported its result goes on
// to its end too: an unpacking removes the files its result replaced after
// "已下载", so that no work folder is left to the next start.
class WorkEnding
{
public:
    WorkEnding() = delete;

    // Blocks until the queues have stopped, or ten seconds; logs a task still
    // running then.
    static void stopWork();
};
