/*
 * Drives Qt windows from tests that would otherwise block on a modal dialog. A timer polls for the
 * active modal widget, so dialogs get answered from inside their own nested event loop.
 * withOpener() combines that with a fake desktop opener and returns what both recorded, while the
 * remaining helpers send HTTP requests and make or check images.
 */
#include "window_test_support.h"

#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QToolButton>
#include <QUrl>

ModalAnswerer::ModalAnswerer(Handler other)
    : other(std::move(other))
{
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::poll()
{
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible() || dialog == handled)
        return;
    // Later ticks come every 5 ms and may still find this dialog visible, so it is remembered to
    // be answered once. The QPointer turns null when the dialog is destroyed, so a new one at the
    // same address still counts.
    handled = dialog;
    const auto* title = dialog->findChild<QLabel*>("labTitle");
    const auto* content = dialog->findChild<QLabel*>("labContent");
    auto* ok = dialog->findChild<QToolButton*>("btnOk");
    if (dialog->inherits("MessageDialog") && ok) {
        seen << Seen{ title ? title->text() : QString(), content ? content->text() : QString() };
        ok->click();
    } else if (other) {
        other(dialog);
    }
}

const OpenerKind kOpenerKinds[5] = {
    { FakeOpener::Kind::Fails, true },
    { FakeOpener::Kind::FailsLater, true },
    { FakeOpener::Kind::Crashes, true },
    { FakeOpener::Kind::Succeeds, false },
    { FakeOpener::Kind::Stays, false },
};

OpenerOutcome withOpener(FakeOpener::Kind kind, const std::function<void()>& open)
{
    FakeOpener opener(kind);
    ModalAnswerer answerer;
    open();
    if (kind == FakeOpener::Kind::FailsLater) {
        EXPECT_TRUE(opener.waitForStart());
        EXPECT_TRUE(answerer.seen.isEmpty()) << "nothing is told while the opener runs";
        opener.release();
    }
    // The watch has to end before the result is built, since a box may open until then.
    EXPECT_TRUE(FakeOpener::waitForWatch());
    return { answerer.seen, opener.addresses() };
}

int standinRequest(const QString& webBase, const char* method, const QString& path, const QByteArray& body)
{
    const QUrl base(webBase);
    httplib::Client client(base.host().toStdString(), base.port());
    const std::string target = path.toStdString();
    const std::string data = body.toStdString();
    // Wrapped so that == compares the text; two const char pointers would compare addresses.
    const QByteArray verb(method);
    httplib::Result result = verb == "GET" ? client.Get(target.c_str())
        : verb == "PUT"                    ? client.Put(target.c_str(), data, "application/octet-stream")
                                           : client.Post(target.c_str(), data, "application/json");
    // -1 means that no HTTP response arrived at all.
    return result ? result->status : -1;
}

QByteArray onePng(Qt::GlobalColor colour, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// An image without pixels counts as uniform, as neither loop runs.
bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}
