// The render preview against the stand-in's preview addresses and pictures:
// the countdown in the title, the pictures fetched into a private folder, the
// end of the dialog when the task ends, and the folder gone after it.
#include "decode_budget.h"
#include "endless_http_server.h"
#include "fault_switches.h"
#include "image_view_widget.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "paced_http_server.h"
#include "picture_decoder.h"
#include "pool_drain.h"
#include "platform/private_folder.h"
#include "render_preview_dialog.h"
#include "render_service.h"
#include "request_recorder.h"
#include "results_stack.h"
#include "test_env.h"
#include "test_pictures.h"
#include "thread_pool.h"
#include "window_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QStackedWidget>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class RenderPreviewTest : public ResultsTest
{
protected:
    void SetUp() override
    {
        ResultsTest::SetUp();
        // Ticks come from the test alone; jobs start at once.
        RenderPreviewDialog::setTickInterval(3600 * 1000);
        RenderPreviewDialog::setPool(pool());
    }

    static constexpr int kPoolThreads = 2;
    static ThreadPool::Pool* pool()
    {
        static ThreadPool::Pool* jobs = new ThreadPool::Pool(kPoolThreads, std::chrono::milliseconds(0));
        return jobs;
    }

    static void tick(QWidget* dialog) { QMetaObject::invokeMethod(dialog, "slotTimeout"); }
    static QString title(QWidget* dialog) { return dialog->findChild<QLabel*>("labTitle")->text(); }
    static QString countdown(const QString& taskId, int seconds)
    {
        return QStringLiteral("实时预览任务详情 —— %1（%2S 后自动刷新）").arg(taskId).arg(seconds);
    }

    // The task renders, and the main window shows it so.
    bool rendering(const QString& taskId) const
    {
        return stack->stepUntil(taskId, protocol::TaskState_Rendering)
            && stack->snapshotShows(taskId, protocol::TaskState_Rendering);
    }

    static QString previewFolder() { return PrivateFolder::tempRoot() + "/vantrel_preview"; }
    static QString sharedPreviewFolder() { return QDir::tempPath() + "/vantrel_preview"; }
};

// CPU time of the calling thread: what a decode on the GUI thread would cost
// it, whatever the machine's load does to the wall clock.
qint64 threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The longest piece of work the thread did between two laps: a picture
// decoded or scaled in one event handler holds the window for that long,
// while the events of a long wait on a busy machine add up to much more
// without holding it at all.
class LongestStretch
{
public:
    void start() { last = threadCpuMs(); }
    void lap()
    {
        const qint64 now = threadCpuMs();
        longest = std::max(longest, now - last);
        last = now;
    }
    qint64 longestMs() const { return longest; }

private:
    qint64 last = 0;
    qint64 longest = 0;
};

// The thread CPU that decoding this picture costs on this machine now.
qint64 decodeCpuMs(const QByteArray& picture)
{
    const qint64 start = threadCpuMs();
    const QImage image = QImage::fromData(picture);
    const qint64 spent = threadCpuMs() - start;
    EXPECT_FALSE(image.isNull());
    return spent;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList linesStarting(const LogCapture& log, const QString& start)
{
    QStringList found;
    for (const QString& line : log.lines())
        if (line.startsWith(start))
            found << line;
    return found;
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST_F(RenderPreviewTest, CountsDownShowsThePicturesAndClosesWhenTheTaskEnds)
{
    const QString taskId = stack->openTask("tower.max");
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_Rendering));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_Rendering));

    QStringList titles;
    bool picturesShown = false;
    mode_t folderMode = 0;
    QRect geometry;
    {
        ModalAnswerer answerer([&](QWidget* dialog) {
            geometry = dialog->geometry();
            EXPECT_EQ(dialog->findChild<QLabel*>("labTitle")->textFormat(), Qt::PlainText)
                << "the service's task id is shown as written";
            titles << title(dialog);
            for (int i = 0; i < 12; ++i) {
                tick(dialog);
                titles << title(dialog);
            }
            auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
            picturesShown = TestEnv::waitUntil([&] { return pages->currentWidget()->objectName() == "pagePreview"; });
            folderMode = modeOf(previewFolder());

            // The task ends: the next refresh tick closes the dialog.
            EXPECT_TRUE(stack->stepUntil(taskId, protocol::TaskState_ResultUploadSucceed));
            EXPECT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_ResultUploadSucceed));
            for (int i = 0; i < 11 && dialog->isVisible(); ++i)
                tick(dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the preview stayed open after its task ended";
                dialog->close();
            }
        });
        RenderPreviewDialog::preview(taskId);
    }

    EXPECT_EQ(geometry, mainWindow->geometry()) << "the preview lies over the main window";
    QStringList expected { QString() };
    for (int count = 10; count >= 0; --count)
        expected << countdown(taskId, count);
    expected << countdown(taskId, 10);
    EXPECT_EQ(titles, expected);
    EXPECT_TRUE(picturesShown) << "the stand-in's pictures replace the waiting page";
    EXPECT_EQ(folderMode, mode_t(0700));
    EXPECT_FALSE(QFileInfo::exists(previewFolder())) << "the picture folder goes with the dialog";
}

// A link someone put where the preview keeps its pictures (on a disk that
// keeps no modes anyone may) leads nowhere the preview writes or removes:
// one in the shared temporary folder is left alone, one at the preview
// folder's own name goes as a link and the folder is made in its place, and
// one inside the folder goes with the folder. The pictures show all the same,
// in a private folder of the user that is removed on close, and what each
// link leads to stays as it was.
TEST_F(RenderPreviewTest, APlantedLinkIsNeitherFollowedNorRemoved)
{
    const QString taskId = stack->openTask("cellar.max");
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_Rendering));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_Rendering));
    const struct
    {
        const char* name;
        QString at; // where the link is planted before the opening; empty: inside the folder, once it shows
    } cases[] = {
        { "in the shared temporary folder", sharedPreviewFolder() },
        { "at the preview folder's name", previewFolder() },
        { "inside the preview folder", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString elsewhere = TestEnv::freshDir("elsewhere");
        writeAll(elsewhere + "/kept", "kept");
        if (!c.at.isEmpty()) {
            QDir().mkpath(QFileInfo(c.at).absolutePath());
            ASSERT_TRUE(QFile::link(elsewhere, c.at));
        }

        QString used;
        bool shown = false;
        bool linkedInside = false;
        {
            ModalAnswerer answerer([&](QWidget* dialog) {
                used = static_cast<RenderPreviewDialog*>(dialog)->pictureFolder();
                tick(dialog);
                auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
                shown = TestEnv::waitUntil([&] { return pages->currentWidget()->objectName() == "pagePreview"; });
                if (c.at.isEmpty())
                    linkedInside = QFile::link(elsewhere, used + "/inside");
                dialog->close();
            });
            RenderPreviewDialog::preview(taskId);
        }

        EXPECT_TRUE(shown);
        EXPECT_EQ(used.toStdString(), previewFolder().toStdString());
        EXPECT_FALSE(QFileInfo::exists(previewFolder()) || QFileInfo(previewFolder()).isSymLink());
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(',').toStdString(),
            "kept");
        EXPECT_EQ(readAll(elsewhere + "/kept"), "kept");
        if (c.at.isEmpty()) {
            EXPECT_TRUE(linkedInside);
        }
        if (c.at == sharedPreviewFolder()) {
            EXPECT_TRUE(QFileInfo(sharedPreviewFolder()).isSymLink());
            QFile::remove(sharedPreviewFolder());
        }
    }
}

// Another user who made the private temporary folder's name first does not
// leave the preview empty, nor get its pictures: they go into a fresh folder
// of this user's own, each readable by this user alone.
TEST_F(RenderPreviewTest, ASquattedTemporaryFolderStillShowsThePicturesPrivately)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    QString shared, squatted;
    ASSERT_TRUE(TestEnv::squatTempDir(shared, squatted));
    const QString taskId = stack->openTask("attic.max");
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_Rendering));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_Rendering));

    QString used;
    bool picturesShown = false;
    mode_t folderMode = 0, pictureMode = 0;
    {
        TestEnv::ScopedEnv temp("TMPDIR", shared);
        ModalAnswerer answerer([&](QWidget* dialog) {
            used = static_cast<RenderPreviewDialog*>(dialog)->pictureFolder();
            tick(dialog);
            auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
            picturesShown = TestEnv::waitUntil([&] { return pages->currentWidget()->objectName() == "pagePreview"; });
            folderMode = modeOf(used);
            pictureMode = modeOf(used + "/render");
            dialog->close();
        });
        RenderPreviewDialog::preview(taskId);
    }

    EXPECT_TRUE(picturesShown);
    EXPECT_TRUE(used.startsWith(shared + "/vantrel-")) << used.toStdString();
    EXPECT_FALSE(used.startsWith(squatted + "/")) << used.toStdString();
    EXPECT_EQ(folderMode, mode_t(0700));
    EXPECT_EQ(pictureMode, mode_t(0600));
    EXPECT_TRUE(QDir(squatted).isEmpty());
}

// A refresh still waiting for the service when the dialog closes ends with
// its opening: it asks for none of the pictures, and nothing of it reaches
// the next opening, for another task.
TEST_F(RenderPreviewTest, ARefreshOfAClosedOpeningAsksForNothingMore)
{
    const QString first = stack->openTask("porch.max");
    const QString second = stack->openTask("pantry.max");
    ASSERT_TRUE(rendering(first) && rendering(second));
    render_standin::RenderService& service = stack->pipeline().service();
    service.faults().merge({ { "stall", QJsonObject { { "/client/v1/previewUpload", 500 } } } });

    LogCapture log;
    {
        ModalAnswerer answerer([](QWidget* dialog) {
            tick(dialog);
            dialog->close();
        });
        RenderPreviewDialog::preview(first);
    }
    service.faults().replace({});

    QString page;
    QStringList files;
    {
        ModalAnswerer answerer([&](QWidget* dialog) {
            // The refresh of the first opening has ended once the pool is
            // idle; what it brought would reach the dialog through the event
            // queue right after.
            EXPECT_TRUE(TestEnv::poolDrained(pool(), kPoolThreads));
            QCoreApplication::processEvents();
            page = dialog->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
            files = QDir(static_cast<RenderPreviewDialog*>(dialog)->pictureFolder()).entryList(QDir::Files);
            dialog->close();
        });
        RenderPreviewDialog::preview(second);
    }

    EXPECT_EQ(page, "pageWait");
    EXPECT_TRUE(files.isEmpty()) << files.join(",").toStdString();
    for (const char* picture : { "/preview.png", "/progress.png" })
        EXPECT_TRUE(service.recorder().entriesFor("/preview/" + first + picture).isEmpty()) << picture;
    // A request its preview called off failed nobody: no error in the log.
    EXPECT_EQ(linesStarting(log, "I http post stopped: ").size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(linesStarting(log, "E http post").isEmpty()) << log.lines().join('\n').toStdString();
}

// Closed while its render picture comes over a slow line (200 KB/s, a grainy
// 4K render of 21 MB), the preview stops that download: a second after the
// close the line carries nothing more of it. The next opening does not wait
// for that refresh: its own starts at once, and its picture comes at the
// line's pace, the line carrying nothing else meanwhile.
TEST_F(RenderPreviewTest, AClosedPreviewStopsItsDownloadAndTheNextOpeningDoesNotWaitForIt)
{
    const QString taskId = stack->openTask("terrace.max");
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_Rendering));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_Rendering));
    render_standin::RenderService& service = stack->pipeline().service();
    const QString small = TestEnv::freshDir("small") + "/render.jpg";
    writeAll(small, TestPictures::noisyCameraJpeg(800, 600, 90));
    const qint64 smallSize = QFileInfo(small).size();
    PacedHttpServer line(200'000);
    line.serve("/large.png", TestPictures::written("grain-png8-rgb-3840x2160.png"));
    line.serve("/small.jpg", small);

    service.faults().merge({ { "previewUrl", line.url("/large.png") } });
    std::chrono::steady_clock::time_point closed;
    LogCapture log;
    {
        ModalAnswerer answerer([&](QWidget* dialog) {
            tick(dialog);
            EXPECT_TRUE(TestEnv::waitUntil([&] { return line.bodyBytes() >= 512 * 1024; }));
            closed = std::chrono::steady_clock::now();
            dialog->close();
        });
        RenderPreviewDialog::preview(taskId);
    }
    std::this_thread::sleep_until(closed + 1s);
    const qint64 afterASecond = line.bodyBytes();

    service.faults().merge({ { "previewUrl", line.url("/small.jpg") } });
    bool shown = false;
    {
        ModalAnswerer answerer([&](QWidget* dialog) {
            auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
            tick(dialog);
            shown = TestEnv::waitUntil([&] { return pages->currentWidget()->objectName() == "pagePreview"; });
            dialog->close();
        });
        RenderPreviewDialog::preview(taskId);
    }
    service.faults().replace({});
    EXPECT_TRUE(shown) << "the next opening waited for the closed one's download";
    EXPECT_EQ(line.bodyBytes() - afterASecond, smallSize)
        << "the closed preview's download went on; " << afterASecond << " bytes a second after the close";
    // A download its preview called off failed nobody: no warning in the log.
    EXPECT_TRUE(log.contains(QStringLiteral("I 预览已关闭, 已停止下载 ") + line.url("/large.png")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count('W') + log.count('E'), 0) << log.lines().join('\n').toStdString();
}

// A refresh still decoding its render picture when the preview closes holds
// nothing of the next opening, which refreshes on its first tick, and begins
// nothing more once its decode is done: no download of its progress picture
// (which would fail in the closed opening's removed folder, with a warning).
// The decode waits here while the lane's budget is held.
TEST_F(RenderPreviewTest, ARefreshStillDecodingNeitherHoldsTheNextOpeningNorFetchesMore)
{
    const QString first = stack->openTask("gallery.max");
    const QString second = stack->openTask("studio.max");
    ASSERT_TRUE(rendering(first) && rendering(second));
    render_standin::RenderService& service = stack->pipeline().service();
    DecodeBudget& lane = PictureDecoder::budget();
    auto held = std::make_unique<DecodeBudget::Share>(lane, lane.capacity());

    LogCapture log;
    {
        ModalAnswerer answerer([&](QWidget* dialog) {
            tick(dialog);
            EXPECT_TRUE(TestEnv::waitUntil([&] { return lane.waiting() == 1; })) << "the refresh reached its decode";
            dialog->close();
        });
        RenderPreviewDialog::preview(first);
    }
    bool shown = false;
    {
        ModalAnswerer answerer([&](QWidget* dialog) {
            tick(dialog);
            held.reset();
            auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
            shown = TestEnv::waitUntil([&] { return pages->currentWidget()->objectName() == "pagePreview"; });
            // The closed opening's refresh ends while this one is open.
            EXPECT_TRUE(TestEnv::poolDrained(pool(), kPoolThreads));
            dialog->close();
        });
        RenderPreviewDialog::preview(second);
    }

    EXPECT_TRUE(shown) << "the next opening's first tick waited for the closed one's refresh";
    EXPECT_EQ(service.recorder().entriesFor("/preview/" + first + "/preview.png").size(), 1);
    EXPECT_TRUE(service.recorder().entriesFor("/preview/" + first + "/progress.png").isEmpty())
        << "the closed preview's refresh went on to its progress picture";
    EXPECT_EQ(log.count('W') + log.count('E'), 0) << log.lines().join('\n').toStdString();
}

// A picture from the service is measured before it is decoded: one far too
// large (20000 x 20000 pixels in a small file) is refused, a large one arrives
// at the size the view can show. Neither holds the GUI thread nor takes
// gigabytes; the progress picture of the same refresh still shows.
TEST_F(RenderPreviewTest, LargePicturesNeitherHoldTheWindowNorTakeTheMemory)
{
    struct Case
    {
        const char* name;
        QSize size;
        bool shown;
        qint64 peakMb; // what the whole refresh may add to the process at its peak
    };
    // The dialog's own handlers take some tens of milliseconds; decoding the
    // large picture in one of them takes far longer. What that decode costs
    // is measured here, beside whatever else the machine is doing: no
    // handler may come near half of it.
    const qint64 longestStretchMs = decodeCpuMs(TestPictures::blankPng(8000, 6000)) / 2;
    std::cout << "decoding the large picture here costs " << 2 * longestStretchMs << " ms of CPU" << std::endl;
    // The large picture is decoded whole once, on a pool thread (192 MB at 32 bits).
    const Case cases[] = {
        { "oversized", QSize(20000, 20000), false, 128 },
        { "large", QSize(8000, 6000), true, 400 },
    };
    const QString taskId = stack->openTask("atrium.max");
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_Rendering));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_Rendering));
    LocalHttpServer pictures;
    render_standin::RenderService& service = stack->pipeline().service();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/") + c.name + ".png";
        pictures.setBody(path, TestPictures::blankPng(c.size.width(), c.size.height()), "image/png");
        service.faults().merge({ { "previewUrl", pictures.url(path) } });

        bool switched = false;
        QImage before;
        QImage after;
        LongestStretch gui;
        qint64 peakGrowthKb = 0;
        {
            ModalAnswerer answerer([&](QWidget* dialog) {
                auto* view = dialog->findChild<ImageViewWidget*>("wgtRender");
                auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
                before = view->currentImage();
                const qint64 baseKb = TestPictures::residentKb();
                TestPictures::resetPeak();
                gui.start();
                tick(dialog);
                gui.lap();
                // The progress picture of the same refresh brings the picture page.
                switched = TestEnv::waitUntil(
                    [&] {
                        gui.lap();
                        return pages->currentWidget()->objectName() == "pagePreview";
                    },
                    std::chrono::seconds(120));
                view->grab(); // one paint at the view's size
                gui.lap();
                peakGrowthKb = TestPictures::peakResidentKb() - baseKb;
                after = view->currentImage();
                dialog->close();
            });
            RenderPreviewDialog::preview(taskId);
        }

        EXPECT_TRUE(switched);
        if (c.shown) {
            EXPECT_FALSE(after.isNull());
            const QSize largest = QSize(800, 480) * 5; // the view fully zoomed in
            EXPECT_TRUE(after.width() <= largest.width() && after.height() <= largest.height())
                << after.width() << " x " << after.height();
        } else {
            EXPECT_EQ(after.cacheKey(), before.cacheKey()) << "the view keeps what it had";
        }
        EXPECT_LT(gui.longestMs(), longestStretchMs)
            << "ms: the GUI thread decoded or scaled the picture itself (a decode costs " << 2 * longestStretchMs << " ms)";
        EXPECT_LT(peakGrowthKb, c.peakMb * 1024) << "peak memory grew by " << peakGrowthKb / 1024 << " MB";
    }
}

namespace {

// The heads of the requests for path that the line has had.
QList<QByteArray> requestsFor(const PacedHttpServer& line, const QByteArray& path)
{
    QList<QByteArray> found;
    for (const QByteArray& head : line.requests())
        if (head.startsWith("GET " + path + " "))
            found << head;
    return found;
}

// An address on loopback that nothing listens at.
QString unreachable(const QString& path)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

} // namespace

// A refresh, every eleventh tick, asks for each picture with the validators
// its server gave (entity tag, else date): an unchanged picture costs no
// body and no decode, the view keeps the very image it had and the page
// stays on the pictures. A server that gives no validators is asked as
// before, and sends the picture whole again. A refresh whose address cannot
// be reached leaves the view its picture. Here a grainy 4K render of 21 MB
// and a progress picture over a line of 10 MB/s.
TEST_F(RenderPreviewTest, ARefreshOfAnUnchangedPictureTransfersNoBody)
{
    using Validators = PacedHttpServer::Validators;
    const QString taskId = stack->openTask("loft.max");
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_Rendering));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_Rendering));
    render_standin::RenderService& service = stack->pipeline().service();
    const QString file = TestPictures::written("grain-png8-rgb-3840x2160.png");
    const qint64 size = QFileInfo(file).size();
    const QString progressFile = TestEnv::freshDir("progress") + "/progress.png";
    writeAll(progressFile, TestPictures::blankPng(372, 561));
    const qint64 progressSize = QFileInfo(progressFile).size();
    const struct
    {
        const char* name;
        Validators validators;
        const char* asked; // the head line the refresh asks with; nullptr: none
        bool reachable; // the refresh's render address
    } cases[] = {
        { "an entity tag and a date", Validators::TagAndDate, "If-None-Match", true },
        { "a date alone", Validators::DateOnly, "If-Modified-Since", true },
        { "no validators", Validators::None, nullptr, true },
        { "the refresh's address unreachable", Validators::TagAndDate, nullptr, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacedHttpServer line(10'000'000);
        line.serve("/render.png", file, c.validators);
        line.serve("/progress.png", progressFile, c.validators);
        service.faults().merge(
            { { "previewUrl", line.url("/render.png") }, { "progressUrl", line.url("/progress.png") } });
        bool shown = false;
        qint64 firstBody = 0;
        qint64 keyBefore = 0, keyAfter = 0;
        std::string pageAfter;
        LogCapture log;
        {
            ModalAnswerer answerer([&](QWidget* dialog) {
                auto* view = dialog->findChild<ImageViewWidget*>("wgtRender");
                auto* pages = dialog->findChild<QStackedWidget*>("stackedWidget");
                tick(dialog);
                shown = TestEnv::waitUntil([&] { return pages->currentWidget()->objectName() == "pagePreview"; }, 120s);
                EXPECT_TRUE(TestEnv::poolDrained(pool(), kPoolThreads));
                QCoreApplication::processEvents();
                keyBefore = view->currentImage().cacheKey();
                firstBody = line.bodyBytes();
                if (!c.reachable)
                    service.faults().merge({ { "previewUrl", unreachable("/render.png") } });
                // Ticks 2 to 22, each refresh done before the next tick: the
                // twelfth refreshes.
                for (int i = 1; i < 22; ++i) {
                    tick(dialog);
                    EXPECT_TRUE(TestEnv::poolDrained(pool(), kPoolThreads));
                }
                QCoreApplication::processEvents();
                keyAfter = view->currentImage().cacheKey();
                pageAfter = pages->currentWidget()->objectName().toStdString();
                dialog->close();
            });
            RenderPreviewDialog::preview(taskId);
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(firstBody, size + progressSize);
        EXPECT_EQ(requestsFor(line, "/render.png").size(), c.reachable ? 2 : 1);
        EXPECT_EQ(requestsFor(line, "/progress.png").size(), 2);
        const bool unchanged = c.validators != Validators::None;
        EXPECT_EQ(line.bodyBytes() - firstBody, unchanged ? 0 : size + progressSize) << "body bytes of the refresh";
        EXPECT_EQ(line.notModified(), unchanged ? (c.reachable ? 2 : 1) : 0);
        const QByteArray refresh = requestsFor(line, "/render.png").value(1);
        for (const char* validator : { "If-None-Match", "If-Modified-Since" })
            EXPECT_EQ(EndlessHttpServer::header(refresh, validator).isEmpty(), qstrcmp(c.asked, validator) != 0)
                << validator;
        EXPECT_EQ(pageAfter, "pagePreview");
        EXPECT_EQ(keyAfter == keyBefore, unchanged) << "the render view's picture changed";
        if (unchanged) {
            EXPECT_TRUE(log.mentions(QStringLiteral("预览图未变, 未重新下载 ") + line.url("/progress.png")));
        }
    }
    service.faults().replace({});
}
