#pragma once

// The toolkit's own windows and menus (file dialogs, the edit fields' context
// menus) speak the interface's language, Chinese, whatever the system's locale:
// the toolkit's Simplified Chinese catalogue from the distribution's
// translations is installed into the application. GUI thread, once the
// application object exists.
class ToolkitTranslation
{
public:
    ToolkitTranslation() = delete;

    // Whether the catalogue was found and installed; a missing one is logged
    // and leaves the toolkit's English texts.
    static bool install();
};
