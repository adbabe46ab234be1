#pragma once

// The setting enumerations, each stored in the settings store as its decimal
// value.
namespace params {

enum Skin {
    Skin_Default = 0,
    Skin_Dark = 1,
    Skin_Fresh = 2,
};

enum SavePathMode {
    // Results go under the default save folder.
    SavePathMode_Default = 0,
    // Results go into the folder the completed task names, when it exists.
    SavePathMode_TaskSavedDir = 1,
};

enum TaskShowMode {
    TaskShowMode_List = 0,
    TaskShowMode_Table = 1,
};

} // namespace params
