#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// One window as the renderer shows it: made afresh for each skin, laid out
// and shown by the renderer, then painted over a backdrop of the skin.
struct WindowScene
{
    QString name;
    // Makes the window, hidden, sized as it would appear; the renderer owns it.
    std::function<QWidget*()> make;
    // The window lies over its owner window (dimming dialogs): the backdrop
    // then shows a stand-in for the owner under it.
    bool overOwner = false;
};

// Every window built so far. Windows of later parts of the client add their
// scenes here.
std::vector<WindowScene> windowScenes();
