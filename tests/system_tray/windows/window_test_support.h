#pragma once

#include "fake_opener.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QWidget;

// Answers the modal dialogs that open while it lives, from its own timer:
// message boxes are recorded and confirmed; any other modal window goes to
// the handler, which must close it.
class ModalAnswerer
{
public:
    struct Seen
    {
        QString title;
        QString content;
    };
    using Handler = std::function<void(QWidget* dialog)>;

    explicit ModalAnswerer(Handler other = Handler());
    ~ModalAnswerer();

    QList<Seen> seen;

private:
    void poll();

    Handler other;
    QTimer timer;
    QPointer<QWidget> handled;
};

// Each kind of desktop opener, and whether the user is told that it failed.
struct OpenerKind
{
    FakeOpener::Kind kind;
    bool told;
};
extern const OpenerKind kOpenerKinds[5];

// With a desktop opener of this kind first on PATH: the boxes that open()
// and the opener's end within the client's watch bring up (answered), and
// the addresses the opener was given. An opener that fails later is let
// fail once it runs and the GUI has gone on without it.
struct OpenerOutcome
{
    QList<ModalAnswerer::Seen> boxes;
    QStringList addresses;
};
OpenerOutcome withOpener(FakeOpener::Kind kind, const std::function<void()>& open);

// One request to the web host of the render service stand-in; the status.
int standinRequest(const QString& webBase, const char* method, const QString& path, const QByteArray& body = {});

// A PNG of side x side pixels, all of one colour.
QByteArray onePng(Qt::GlobalColor colour, int side);

// Whether every pixel of image is the same: nothing painted on it.
bool uniform(const QImage& image);

// The named child of widget; a test failure when there is none.
template <typename T> T* child(QWidget* widget, const char* name)
{
    T* found = widget->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}
