#pragma once

#include <QDialog>

namespace Ui {
class MessageDialog;
}

// The client's message box: an icon, a title, a text and one or two buttons on
// a panel in the middle of a dimmed copy of the window it belongs to.
// Without an operation text it has one button, "我已知晓", which accepts; with
// one, "我已知晓" rejects and the operation text accepts. GUI thread.
class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    // A null parent stands for the current main window. True when accepted.
    static bool info(const QString& title, const QString& content, QWidget* parent = nullptr,
        const QString& operationText = QString());
    static bool warning(const QString& title, const QString& content, QWidget* parent = nullptr,
        const QString& operationText = QString());
    static bool error(const QString& title, const QString& content, QWidget* parent = nullptr,
        const QString& operationText = QString());

    explicit MessageDialog(QWidget* parent);
    ~MessageDialog() override;

    // A text that fits on one line of the panel is centred, a longer one wraps
    // from the top left.
    void setText(const QString& title, const QString& content);
    void setOperationText(const QString& operationText);
    void setImage(const QString& path);

private:
    static bool run(const QString& icon, const QString& title, const QString& content, QWidget* parent,
        const QString& operationText);

    Ui::MessageDialog* ui;
};
