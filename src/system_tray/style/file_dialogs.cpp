/*
 * Runs Qt's file dialogs as parentless windows on the stack. Each chooser sets its file mode and
 * passes the dialog to run(), which places it over the owner, blocks until it closes and gives
 * back the selection.
 */
#include "file_dialogs.h"

#include <QWidget>
#include <QWindow>

namespace {

QStringList run(QFileDialog& dialog, QWidget* owner)
{
    FileDialogs::placeOver(dialog, owner);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

void FileDialogs::placeOver(QFileDialog& dialog, QWidget* owner)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    QWidget* window = owner != nullptr ? owner->window() : nullptr;
    // Without a visible window there is nothing to centre on; the dialog is still application
    // modal, as that was set before.
    if (window == nullptr || !window->isVisible())
        return;
    // Kept above the page's window by the window manager, as a child window would be.
    dialog.winId();
    // winId() has made the dialog's native window; before that windowHandle() would be null.
    if (dialog.windowHandle() != nullptr && window->windowHandle() != nullptr)
        dialog.windowHandle()->setTransientParent(window->windowHandle());
    // At least 720 by 460, but never larger than the window: a hint of 600 by 400 over a window of
    // 640 by 800 gives 640 by 460.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(720, 460)).boundedTo(window->size()));
    const QRect frame = window->frameGeometry();
    dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

QString FileDialogs::existingDirectory(
    QWidget* owner, const QString& caption, const QString& dir, QFileDialog::Options options)
{
    QFileDialog dialog(nullptr, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options | QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty list, for which value(0) is an empty string.
    return run(dialog, owner).value(0);
}

QString FileDialogs::openFileName(QWidget* owner, const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(nullptr, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog, owner).value(0);
}

QStringList FileDialogs::openFileNames(
    QWidget* owner, const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(nullptr, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run(dialog, owner);
}
