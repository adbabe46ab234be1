// The tray client's own windows: the tray menu.
#include "system_tray_menu.h"
#include "window_scene.h"

namespace {

std::vector<WindowScene> scenes()
{
    return {
        { "system_tray_menu", [] { return new SystemTrayMenu(nullptr); } },
    };
}

const WindowSceneRegistrar registrar(scenes);

} // namespace
