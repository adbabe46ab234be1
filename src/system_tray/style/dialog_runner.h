#pragma once

#include <QRect>

class QDialog;
class QWidget;

// How the message and question dialogs find the window they lie over and run
// over it. GUI thread.
class DialogRunner
{
public:
    DialogRunner() = delete;

    // `parent`, or the current main window when it is null; null when there is
    // neither (early in start-up, in tools).
    static QWidget* ownerFor(QWidget* parent);

    // The owner's rectangle in screen coordinates.
    static QRect screenRect(QWidget* owner);

    // Centres the dialog at its own size on the owner, or on the primary
    // screen when there is no owner.
    static void centreOn(QDialog& dialog, QWidget* owner);

    // Restores a minimised owner and brings it forward, then runs the dialog
    // modally; true when the dialog was accepted.
    static bool run(QDialog& dialog, QWidget* owner);
};
