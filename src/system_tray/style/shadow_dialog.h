#pragma once

#include <QDialog>

// The dialog counterpart of ShadowWidget (question dialog, result e-mail
// dialog): the same outline and the same care for the desktop's shadow.
class ShadowDialog : public QDialog
{
public:
    explicit ShadowDialog(QWidget* parent);
    ~ShadowDialog() override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};
