#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// The file and folder choices of the pages. A dialog made as a child of a page
// would take the page's style sheets, which make every widget transparent and
// leave the dialog black, without file names or button labels; these dialogs
// are windows of their own instead, modal over the page's window and centred
// on it, in the plain look of a file dialog whatever the skin. GUI thread.
class FileDialogs
{
public:
    FileDialogs() = delete;

    // Each returns what the dialog returned; empty (none) when cancelled.
    static QString existingDirectory(QWidget* owner, const QString& caption, const QString& dir,
        QFileDialog::Options options = QFileDialog::ShowDirsOnly);
    static QString openFileName(QWidget* owner, const QString& caption, const QString& dir, const QString& filter);
    static QStringList openFileNames(QWidget* owner, const QString& caption, const QString& dir, const QString& filter);

    // Makes `dialog` (parentless) modal over `owner`'s window and centred on it.
    static void placeOver(QFileDialog& dialog, QWidget* owner);
};
