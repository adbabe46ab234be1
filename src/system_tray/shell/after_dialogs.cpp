#include "after_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

void AfterDialogs::run(const std::function<void()>& work)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        work();
        return;
    }
    new AfterDialogs(modal, work);
}

AfterDialogs::AfterDialogs(QWidget* modal, const std::function<void()>& work)
    : QObject(qApp)
    , modal(modal)
    , work(work)
{
    modal->installEventFilter(this);
    connect(modal, &QObject::destroyed, this, &AfterDialogs::finish);
}

bool AfterDialogs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == modal && event->type() == QEvent::Hide)
        finish();
    return QObject::eventFilter(watched, event);
}

void AfterDialogs::finish()
{
    if (done)
        return;
    done = true;
    // After the dialog's own loop has ended: another one may still be open
    // under it, and then the work waits for that one too.
    const std::function<void()> later = work;
    QTimer::singleShot(0, qApp, [later] { run(later); });
    deleteLater();
}
