#pragma once

#include <QString>

#include <cstdint>

class QEvent;
class QLabel;
class QObject;
class QWidget;

// What the under-way and the completed rows share in how they look and act.
class TaskRowLook
{
public:
    TaskRowLook() = delete;

    // On a paint event of `pill`, fills it with a capsule of `colour` before
    // the label draws its word.
    static void paintPill(QObject* watched, QEvent* event, QLabel* pill, const QString& colour);
    // Puts the id on the clipboard and says so under the button for a second.
    static void copyTaskId(QWidget* button, const QString& taskId);
    // Milliseconds since the epoch as local "MM-dd hh:mm:ss".
    static QString timeText(int64_t msecs);
    // "模型转换至" before the camera of a model conversion.
    static QString cameraText(const std::string& camera, int renderType);
    // Fills the row's wait label with the turning indicator.
    static void addWaitAnimation(QLabel* label);
};
