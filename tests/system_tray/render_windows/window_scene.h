#pragma once

#include <QImage>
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

// Answers a hostile service has sent for a picture: an SVG of 100,000
// chained <use> and an ICO that claims 16 x 16 around a PNG of 20000 x 20000.
enum class HostilePicture { ChainedUseSvg, OversizedIco };
// The answer as the picture fetch hands it to a window: decoded at fit, which
// leaves no picture for either answer.
QImage decodedHostilePicture(HostilePicture which, const QSize& fit);

// Every window built so far: the style's own windows and those that each
// scenes_*.cpp file registers with a static WindowSceneRegistrar.
std::vector<WindowScene> windowScenes();

// Registers a group of scenes at static initialisation. A file of scenes for
// one area of the client (scenes_shell.cpp, scenes_task_views.cpp, ...) holds
// one of these: static WindowSceneRegistrar registrar(scenes);
struct WindowSceneRegistrar
{
    explicit WindowSceneRegistrar(std::function<std::vector<WindowScene>()> scenes);
};
