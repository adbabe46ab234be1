#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;

// Small stateless helpers. The file and HTTP functions report failure as a
// boolean with a user-facing text; they never log. The widget, clipboard and
// desktop functions live in the GUI part of the library (utils_gui.cpp).
class Utils
{
public:
    Utils() = delete;

    // GUI thread only.
    static QPoint getWgtGlobalPos(QWidget* widget);
    // The desktop opens a page or a folder; a failure is logged, and
    // onFailed runs once, while receiver lives: at once, before false is
    // returned, when the desktop could not be asked, or later, when its
    // opener failed (DesktopOpener).
    // Only http and https pages; one that carries the account token goes
    // through a one-shot loopback address (LinkHandover), withdrawn when
    // the page is not opened.
    static bool openUrlInBrowser(
        const QString& url, QObject* receiver = nullptr, const std::function<void()>& onFailed = {});
    static bool openDir(const QString& path, QObject* receiver = nullptr, const std::function<void()>& onFailed = {});
    static void copyTextToClipboard(const QString& text);

    static QRect getCenterRectBySize(const QRect& area, int width, int height);
    static QString floatToStr(float value, int precision);
    static QString createUuid();
    static bool getMac(QString& mac);
    static bool readSimpleFile(const QString& path, QString& error, QString& content);
    static bool simpleWriteFile(const QString& path, const QByteArray& data, QString& error);
    // maxBytes: the largest answer the caller takes; a longer one fails the
    // request (BlockingHttp).
    static bool simpleHttpGet(const QString& url, QByteArray& body, QString& error, qint64 maxBytes);
    static bool simpleDownloadFile(const QString& url, const QString& path, QString& error, qint64 maxBytes);
    static QString runSimpleCommand(const QString& program, const QStringList& arguments);

    // The transfer programs' argument: the JSON text scrambled, then Base64.
    static QString argCyclicShiftEncode(const QString& text);
};
