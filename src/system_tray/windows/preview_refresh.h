#pragma once

#include "picture_decoder.h"
#include "picture_fetcher.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class HeldFolder;

// One refresh of the render preview, run on a pool thread: the service is
// asked for the two picture addresses, and each picture is downloaded into
// a new file of the opening's folder and decoded there, so that the dialog
// only takes finished images. A refresh ends with its opening: once the
// opening is stopped, the request or download under way ends within moments
// and nothing more is asked for.
class PreviewRefresh
{
public:
    PreviewRefresh() = delete;

    // What one opening of the dialog shares with its refreshes.
    struct Opening
    {
        std::shared_ptr<HeldFolder> folder; // null: none could be had, no refresh
        std::atomic<bool> busy { false }; // a refresh of it is under way
        std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
        // The path of the file called name in the folder (of the folder
        // itself without one), through the held folder.
        QString file(const QString& name) const;
    };

    // An address and the validators its answer gave, so that a refresh of
    // an unchanged picture transfers no body.
    struct Held
    {
        QString url;
        PictureFetcher::Validators validators;
    };
    // One picture asked for: its name in the folder, the size it is decoded
    // at, and what its view holds.
    struct Picture
    {
        QString name;
        PictureDecoder::Target target;
        Held held;
    };
    struct Fetched
    {
        QImage image; // null when not fetched
        QString file; // the new body's file in the folder, when one came
        bool unchanged = false; // the server said the view's picture is current
        Held held; // of the image
        bool arrived() const { return unchanged || !image.isNull(); }
    };
    struct Outcome
    {
        Fetched render;
        Fetched progress;
        bool anyArrived() const { return render.arrived() || progress.arrived(); }
    };

    static Outcome run(const Opening& opening, const QString& taskId, const Picture& render, const Picture& progress);
    // The fetched body takes the picture's name in the folder.
    static void keep(const Opening& opening, const Fetched& fetched, const QString& name);
    // The files of an outcome that is not shown.
    static void discard(const Outcome& outcome);

private:
    static Fetched fetch(const Opening& opening, const QString& url, const Picture& picture);
};
