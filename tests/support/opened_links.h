#pragma once

#include <QByteArray>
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

// One GET of an address, served on this thread while it waits; redirects
// are not followed. Status 0 when no answer came.
struct FetchedAnswer
{
    int status = 0;
    QByteArray location;
};
FetchedAnswer fetchOnce(const QUrl& address);

// Whether the address is one the client's link handover offered.
bool isHandedOver(const QUrl& opened);

// The link a handed-over address sends the browser on to (a link that
// carries the account token goes through such an address; fetching it takes
// it away); any other address as it is.
QUrl forwardedLink(const QUrl& opened);
