#pragma once

#include <QString>

#include <functional>

// Where the style loader and the hand-painted windows find the current skin
// and the few generic settings they share (the task display mode). The shell
// points it at the settings store once at start; until then, and in tools and
// tests, the values live in memory with the defaults of a fresh store (skin 0,
// no value stored). Callable from any thread.
class StyleSettings
{
public:
    struct Access
    {
        std::function<int()> getSkin;
        std::function<void(int)> setSkin;
        std::function<QString(const QString&)> get;
        std::function<void(const QString&, const QString&)> set;
    };

    StyleSettings() = delete;

    // Every function of access must be set.
    static void install(const Access& access);
    // Back to the in-memory values (tools and tests).
    static void useMemory();

    static int skin();
    static void storeSkin(int skin);
    static QString value(const QString& key);
    static void setValue(const QString& key, const QString& value);
};
