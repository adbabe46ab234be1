#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QPointer>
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

// One request to the web host of the render service stand-in; the status.
int standinRequest(const QString& webBase, const char* method, const QString& path, const QByteArray& body = {});

// A PNG of side x side pixels, all of one colour.
QByteArray onePng(Qt::GlobalColor colour, int side);

// Whether every pixel of image is the same: nothing painted on it.
bool uniform(const QImage& image);

// The named child of widget; a test failure when there is none.
template <typename T>
T* child(QWidget* widget, const char* name)
{
    T* found = widget->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}
