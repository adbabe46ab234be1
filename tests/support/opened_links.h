#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Collects the links the desktop is asked to open while it lives, for every
// scheme that the client could hand over.
class OpenedLinks : public QObject
{
    Q_OBJECT

public:
    OpenedLinks();
    ~OpenedLinks() override;
    const QList<QUrl>& links() const { return opened; }

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QList<QUrl> opened;
};

// The link a page handed to the desktop forwards the browser to (a link that
// carries the account token goes through such a page); any other address as
// it is.
QUrl forwardedLink(const QUrl& opened);
