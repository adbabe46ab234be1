#pragma once

#include "shadow_dialog.h"

namespace Ui {
class QuestionDialog;
}

// The client's confirmation: a title, an optional heading, a message and the
// buttons "取消" and "确定", laid over the window it belongs to. GUI thread.
class QuestionDialog : public ShadowDialog
{
    Q_OBJECT

public:
    // An empty tipTitle hides that line; a null parent stands for the current
    // main window. True when the user confirms.
    static bool question(
        const QString& title, const QString& tipTitle, const QString& message, QWidget* parent = nullptr);

    explicit QuestionDialog(QWidget* parent);
    ~QuestionDialog() override;

    // An empty tipTitle hides that line.
    void setText(const QString& title, const QString& tipTitle, const QString& message);

private:
    Ui::QuestionDialog* ui;
};
