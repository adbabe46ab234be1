#pragma once

#include <functional>

// SIGTERM and SIGINT end the client as they always did (no exit handlers,
// no event loop; its children end with it), but first run one clear-up of
// what must not outlive it, such as the preview's pictures. The clear-up
// runs on a thread of its own, so a GUI thread busy in a long call does not
// hold it up; it must be safe on any thread. A signal that was ignored when
// the client started stays ignored. Installed once, on the main thread,
// before other threads start where possible.
class EndingSignals
{
public:
    EndingSignals() = delete;

    static void install(std::function<void()> clearUp);
};
