#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a piece of work once no modal dialog is open: at once when none is,
// otherwise after the open one (and any opened over it) has closed, so that
// a question is never laid over another dialog nor lost because of one.
// GUI thread.
class AfterDialogs : public QObject
{
public:
    static void run(const std::function<void()>& work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfterDialogs(QWidget* modal, const std::function<void()>& work);
    void finish();

    QWidget* const modal;
    const std::function<void()> work;
    bool done = false;
};
