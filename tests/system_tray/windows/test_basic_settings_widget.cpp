/*
 * Drives the basic settings page through its child widgets and slots, and checks what reaches the
 * settings store, the disk, the registry and the boxes shown. Each test gets a new page from the
 * fixture, while the app folder is made once per suite and the settings object is shared. Modal
 * boxes and menus block the call that opens them, so their answers are set up before the click.
 * The cache tests use a derived fixture that empties the private temp root first. The update and
 * picture tests talk to local servers and wait on the event loop for the result.
 */
#include "basic_settings_widget.h"
#include "cache_cleaner.h"
#include "filepath.h"
#include "folder_link.h"
#include "functions.h"
#include "local_http_server.h"
#include "picture_fetcher.h"
#include "platform/app_paths.h"
#include "platform/held_folder.h"
#include "platform/private_folder.h"
#include "platform/registry.h"
#include "plugin_install_error_widget.h"
#include "plugin_install_result_widget.h"
#include "pool_drain.h"
#include "session_world.h"
#include "settings.h"
#include "test_env.h"
#include "thread_pool.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

void writeFile(const QString& path, const QByteArray& data = {})
{
    // The parent folders are made on the way, so a test can name a path several levels deep;
    // without data the result is an empty file, which is enough where only existence counts.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
}

class BasicSettingsTest : public ::testing::Test
{
protected:
    // Runs once per suite, and again for the derived cache suite. The plug-in repairs below need
    // scripts in the app folder, so two are copied there from the test binaries' folder.
    static void SetUpTestSuite()
    {
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        const QString scripts = AppPaths::appDir() + "/maxscript";
        QDir().mkpath(scripts);
        for (const char* name : { "vantrel_startup.mse", "version.ini" })
            QFile::copy(TestEnv::binDir() + "/maxscript/" + name, scripts + "/" + name);
    }

    // The callback captures this fixture, so the destructor has to take it back: left in place, it
    // would read a destroyed object in the next test.
    BasicSettingsTest() { Functions::setContainsUploadTaskCallback([this] { return uploading; }); }
    ~BasicSettingsTest() override { Functions::setContainsUploadTaskCallback({}); }

    // What the callback answers when the client asks whether an upload is under way; a test sets
    // it before its click.
    bool uploading = false;
    BasicSettingsWidget page{ nullptr };
};

TEST_F(BasicSettingsTest, SettingsAreShownFromTheStoreAndWrittenAtEachChange)
{
    Settings* settings = Settings::instance();
    page.show();
    EXPECT_TRUE(child<QRadioButton>(&page, "btnPathFixed")->isChecked());
    EXPECT_TRUE(child<QWidget>(&page, "wgtSavePath")->isVisible());
    EXPECT_EQ(child<QLineEdit>(&page, "lineEditSavePath")->text(), settings->getDefaultSavePath());
    EXPECT_FALSE(child<QCheckBox>(&page, "btnAutoDown")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&page, "btnAutoOpenDir")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&page, "btnNotCreateResultDir")->isChecked());

    // click() on a radio button goes through the page's own handler, so the store is expected to
    // hold the new mode as soon as the call returns.
    child<QRadioButton>(&page, "btnPathFollowCgFile")->click();
    EXPECT_EQ(settings->getSavePathMode(), params::SavePathMode_TaskSavedDir);
    EXPECT_FALSE(child<QWidget>(&page, "wgtSavePath")->isVisible());
    child<QRadioButton>(&page, "btnPathFollowCgFile")->click(); // again: same mode, row stays hidden
    EXPECT_EQ(settings->getSavePathMode(), params::SavePathMode_TaskSavedDir);
    EXPECT_FALSE(child<QWidget>(&page, "wgtSavePath")->isVisible());
    child<QCheckBox>(&page, "btnAutoDown")->click();
    child<QCheckBox>(&page, "btnAutoOpenDir")->click();
    // This box is the negative of its setting: ticking it turns autoCreateResultDir() off, and
    // unticking it on the second page turns it on again.
    child<QCheckBox>(&page, "btnNotCreateResultDir")->click();
    EXPECT_TRUE(settings->isAutoDownload());
    EXPECT_FALSE(settings->isAutoOpenDir());
    EXPECT_FALSE(settings->autoCreateResultDir());

    // A page built after the changes can know them only from the store, which shows that they were
    // written and not merely kept in the first page's widgets.
    BasicSettingsWidget second(nullptr);
    second.show();
    EXPECT_TRUE(child<QRadioButton>(&second, "btnPathFollowCgFile")->isChecked());
    EXPECT_FALSE(child<QWidget>(&second, "wgtSavePath")->isVisible());
    EXPECT_TRUE(child<QCheckBox>(&second, "btnAutoDown")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&second, "btnAutoOpenDir")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&second, "btnNotCreateResultDir")->isChecked());

    child<QRadioButton>(&second, "btnPathFixed")->click();
    child<QCheckBox>(&second, "btnNotCreateResultDir")->click();
    EXPECT_EQ(settings->getSavePathMode(), params::SavePathMode_Default);
    EXPECT_TRUE(child<QWidget>(&second, "wgtSavePath")->isVisible());
    EXPECT_TRUE(settings->autoCreateResultDir());
}

class CacheCleaningTest : public BasicSettingsTest
{
protected:
    void SetUp() override
    {
        root = PrivateFolder::tempRoot();
        ASSERT_FALSE(root.isEmpty());
        // Leftovers of an earlier test would be cleaned or reported along with this test's own
        // folders. Only the private root is emptied here; what a test puts into the shared temp
        // folder it has to clear itself.
        QDir(root).removeRecursively();
        root = PrivateFolder::tempRoot();
    }

    // Clicks the clean button and returns one "title: content" line for each box. The boxes are
    // read straight after click(), without a wait, so the cleaning has to be over by then.
    QStringList clean()
    {
        ModalAnswerer answers;
        child<QToolButton>(&page, "btnClearCache")->click();
        QStringList titles;
        for (const ModalAnswerer::Seen& seen : answers.seen)
            titles << seen.title + ": " + seen.content;
        return titles;
    }

    QString root;
};

TEST_F(CacheCleaningTest, RemovesOnlyTheClientsOwnFoldersAndNeverThroughALink)
{
    const QString outside = TestEnv::freshDir("outside");
    writeFile(outside + "/keep.txt", "mine");
    // These three have names the cleaner owns: the preview folder, the links folder, and
    // "vantrel_" with eight hex digits. "vantrel_other" shares only the prefix and has to stay.
    writeFile(root + "/vantrel_preview/a.png");
    writeFile(root + "/vantrel_0123abcd/scene.zip");
    writeFile(root + "/vantrel_links/link-0123.html");
    writeFile(root + "/vantrel_other/keep");
    writeFile(root + "/vantrel_12345678"); // a file, not a folder
    // Two ways out of the root: a link whose own name has the right form, which must stay a link,
    // and a link inside a folder that is removed, whose target must keep its file.
    ASSERT_TRUE(QFile::link(outside, root + "/vantrel_deadbeef"));
    ASSERT_TRUE(QFile::link(outside, root + "/vantrel_preview/linked"));
    const QString shared = QDir::tempPath();
    // The system's temp folder is cleaned as well as the private root, so the same kinds of entry
    // are laid out there.
    writeFile(shared + "/vantrel_preview/b.png");
    // Another user's folder of the same form (only root can make one here).
    writeFile(shared + "/vantrel_0badf00d/theirs");
    // The chown is tried only as root. If it is not root or the call fails, foreign is false and
    // the folder is simply the user's own.
    const bool foreign = ::geteuid() == 0
        && ::chown(QFile::encodeName(shared + "/vantrel_0badf00d").constData(), 65534, 65534) == 0;
    ASSERT_TRUE(QFile::link(outside, shared + "/vantrel_cafebabe"));

    const QStringList dialogs = clean();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first(), "清理成功: Vantrel缓存文件已被清空");
    EXPECT_FALSE(QFileInfo::exists(root + "/vantrel_preview"));
    EXPECT_FALSE(QFileInfo::exists(root + "/vantrel_0123abcd"));
    EXPECT_FALSE(QFileInfo::exists(root + "/vantrel_links"));
    EXPECT_TRUE(QFileInfo::exists(root + "/vantrel_other/keep"));
    EXPECT_TRUE(QFileInfo::exists(root + "/vantrel_12345678"));
    EXPECT_TRUE(QFileInfo(root + "/vantrel_deadbeef").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_FALSE(QFileInfo::exists(shared + "/vantrel_preview"));
    EXPECT_TRUE(QFileInfo(shared + "/vantrel_cafebabe").isSymLink());
    // Both outcomes in one check: with foreign true the file must still be there, with foreign
    // false the folder must have gone like any other of its form.
    EXPECT_EQ(QFileInfo::exists(shared + "/vantrel_0badf00d/theirs"), foreign);
    // The link outlives the cleaning by design, and SetUp does not reach the shared folder.
    QFile::remove(shared + "/vantrel_cafebabe");
}

// The plug-in's scene copies ("vantrel_" and the time it made them) that a
// crash or a failed upload left behind go; one that a job under way holds,
// and anything that only looks like one, stays.
TEST_F(CacheCleaningTest, RemovesLeftOverSceneCopiesOfThePluginButNotOneInUse)
{
    const QString shared = QDir::tempPath();
    const QString outside = TestEnv::freshDir("outside_scene");
    writeFile(outside + "/keep.max", "mine");
    const struct
    {
        const char* name;
        bool removed;
    } cases[] = {
        { "vantrel_20261214230000", true },
        { "vantrel_20260101000000", true },
        { "vantrel_20261314230000", false }, // no month 13
        { "vantrel_2026121423000", false },
        { "vantrel_20261214230000_1a2b3c4d", false },
        { "vantrel_20261214230001", false }, // held by a job under way
    };
    // Each folder gets a file, so a removal has to clear contents too. The fourth name has 13
    // digits where the form needs 14, and the fifth has a suffix after a valid time.
    for (const auto& c : cases)
        writeFile(shared + "/" + c.name + "/scene.max");
    // A link with a valid time for a name: the form alone must not be enough to remove it or to
    // follow it.
    ASSERT_TRUE(QFile::link(outside, shared + "/vantrel_20261214230002"));
    QString error;
    // The hold lasts as long as this pointer, so it has to stay in scope until clean() has
    // returned; released earlier, the folder would count as left over.
    const std::shared_ptr<HeldFolder> inUse = HeldFolder::open(shared + "/vantrel_20261214230001", error);
    ASSERT_TRUE(inUse) << error.toStdString();

    const QStringList dialogs = clean();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first(), "清理成功: Vantrel缓存文件已被清空");
    for (const auto& c : cases) {
        // Exactly the cases marked as removed may be missing; the next line then clears those that
        // rightly stayed.
        EXPECT_EQ(QFileInfo::exists(shared + "/" + c.name), !c.removed) << c.name;
        QDir(shared + "/" + c.name).removeRecursively();
    }
    EXPECT_TRUE(QFileInfo(shared + "/vantrel_20261214230002").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.max"));
    QFile::remove(shared + "/vantrel_20261214230002");
}

TEST_F(CacheCleaningTest, AFailedRemovalIsReportedWithItsFolder)
{
    // Both names are of the removable form, so the only difference between them is the remover set
    // below, which refuses the first.
    writeFile(root + "/vantrel_aaaaaaaa/busy");
    writeFile(root + "/vantrel_bbbbbbbb/free");
    // Permissions do not stop every user (the tests may run as root): the
    // removal itself fails for one folder.
    CacheCleaner::setRemover([](const QString& path) { return !path.endsWith("aaaaaaaa") && Filepath::remove(path); });
    const QStringList dialogs = clean();
    // The remover is set for the whole process. It is put back before the first ASSERT, which
    // could otherwise leave the test with it still in place.
    CacheCleaner::setRemover({});
    ASSERT_EQ(dialogs.size(), 1);
    // Only the start is compared: the folder must be named, while the reason after it is left
    // open.
    EXPECT_TRUE(dialogs.first().startsWith("清理失败: " + root + "/vantrel_aaaaaaaa: ")) << dialogs.first().toStdString();
    EXPECT_FALSE(dialogs.first().contains("bbbbbbbb"));
    // One failure must not stop the cleaning of the other folders.
    EXPECT_FALSE(QFileInfo::exists(root + "/vantrel_bbbbbbbb"));
}

TEST_F(CacheCleaningTest, AnUploadUnderWayRefusesAndRemovesNothing)
{
    // The other tests show a folder of this form being removed, so its survival here comes from
    // the refusal alone.
    writeFile(root + "/vantrel_0123abcd/scene.zip");
    uploading = true;
    const QStringList dialogs = clean();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first(), "清理失败: 当前有任务正在上传，请稍后再清理缓存。");
    EXPECT_TRUE(QFileInfo::exists(root + "/vantrel_0123abcd/scene.zip"));
}

TEST_F(BasicSettingsTest, RightClickMenuOffersTheInstallFolder)
{
    page.show();
    QStringList entries;
    // Set before the click, because the entries are compared as soon as mouseClick returns: they
    // have to be gathered while the menu's own event loop runs. A failing ASSERT in here leaves
    // only the lambda, and the empty list then fails the comparison below.
    QTimer::singleShot(0, [&entries] {
        QWidget* menu = nullptr;
        ASSERT_TRUE(TestEnv::waitUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }));
        for (QPushButton* entry : menu->findChildren<QPushButton*>())
            entries << entry->text();
        menu->close();
    });
    QWidget* label = child<QLabel>(&page, "labAboutText");
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(entries, QStringList{ "打开安装目录" });
}

// The open-folder buttons (the save path's, the install folder's) tell a
// folder whose desktop opener fails while watched, however long it walked
// first, as 打开文件夹 does; one that succeeds or stays gets no box.
TEST_F(BasicSettingsTest, OpenFolderButtonsTellAFolderThatDoesNotOpen)
{
    page.show();
    const QString saved = TestEnv::freshDir("saved");
    // Changed after the page is shown: the button must open the folder as it is now, not the one
    // the page started with.
    Settings::instance()->setDefaultSavePath(saved);
    const auto openSavePath = [this] { child<QToolButton>(&page, "btnOpenSavePath")->click(); };
    const auto openInstallFolder = [this] {
        QTimer::singleShot(0, [] {
            QWidget* menu = nullptr;
            ASSERT_TRUE(TestEnv::waitUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }));
            // The first button will do, as the install folder is the menu's single entry.
            menu->findChild<QPushButton*>()->click();
        });
        QTest::mouseClick(child<QLabel>(&page, "labAboutText"), Qt::RightButton);
    };
    const struct
    {
        FakeOpener::Kind kind;
        std::function<void()> open;
        QString folder;
        bool told;
    } cases[] = {
        { FakeOpener::Kind::Fails, openSavePath, saved, true },
        { FakeOpener::Kind::FailsLater, openSavePath, saved, true },
        { FakeOpener::Kind::Crashes, openSavePath, saved, true },
        { FakeOpener::Kind::Stays, openSavePath, saved, false },
        { FakeOpener::Kind::Fails, openInstallFolder, AppPaths::appDir(), true },
        { FakeOpener::Kind::FailsLater, openInstallFolder, AppPaths::appDir(), true },
        { FakeOpener::Kind::Succeeds, openInstallFolder, AppPaths::appDir(), false },
    };
    for (const auto& c : cases) {
        // The index of the case, got by pointer difference; this works only because c is a
        // reference into the array and not a copy.
        SCOPED_TRACE(int(&c - cases));
        const OpenerOutcome outcome = withOpener(c.kind, c.open);
        // The opener must be called exactly once with the folder's encoded file address, also
        // where it then fails.
        EXPECT_EQ(outcome.addresses, QStringList { QString::fromLatin1(QUrl::fromLocalFile(c.folder).toEncoded()) });
        ASSERT_EQ(outcome.boxes.size(), c.told ? 1 : 0);
        if (!c.told)
            continue;
        EXPECT_EQ(outcome.boxes[0].title, "打开文件夹失败");
        // Line breaks are dropped on both sides, so the wording is compared and not where the box
        // wraps it.
        EXPECT_EQ(QString(outcome.boxes[0].content).remove('\n'), FolderLink::unopenedText(c.folder).remove('\n'));
    }
}

TEST_F(BasicSettingsTest, NetworkResetRunsNothingAndSaysSo)
{
    ModalAnswerer answers;
    // Two boxes are expected, the explanation and then the statement that nothing was changed;
    // both have been answered when the slot returns.
    page.slotNetReset();
    ASSERT_EQ(answers.seen.size(), 2);
    EXPECT_EQ(answers.seen[0].title, "重置网络");
    EXPECT_TRUE(answers.seen[0].content.startsWith("重置网络是Windows的系统功能"));
    EXPECT_EQ(answers.seen[1].content, "本系统没有网络重置功能，网络设置未做任何更改。");
}

TEST_F(BasicSettingsTest, UpdateCheckTellsAnUpdateNoUpdateAndAFailureApart)
{
    SessionWorld world([](render_standin::StandinConfig& config) { config.filesDir = TestEnv::freshDir("served"); });
    const QString web = world.service().addresses().webBase();
    TestEnv::setEnv("VTL_CFG_UPDATE_BASE_URL", web);
    QSignalSpy updated(&page, &BasicSettingsWidget::sglUpdateSuccess);
    auto* button = child<QToolButton>(&page, "btnCheckUpdate");

    // One whole check: the button is disabled at the click and enabled again at the end, which
    // serves as the sign of completion. The boxes are answered meanwhile, and a copy of those seen
    // is returned.
    const auto check = [&] {
        auto answers = std::make_shared<ModalAnswerer>();
        button->click();
        EXPECT_FALSE(button->isEnabled()) << "the button waits for the check";
        EXPECT_TRUE(TestEnv::waitUntil([&] { return button->isEnabled(); }, 60s));
        // Delivers what was still queued when the button came back, so that a late box or signal
        // is counted in this check and not in the next.
        QCoreApplication::processEvents();
        return answers->seen;
    };

    QList<ModalAnswerer::Seen> seen = check();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, "无需更新");
    EXPECT_EQ(updated.size(), 0);

    // The file is put in place before the version that names it is announced, so the check never
    // finds a version without its file.
    ASSERT_EQ(standinRequest(web, "PUT", "/__files/files/max_script.7z", "-- newer scripts"), 200);
    ASSERT_EQ(standinRequest(web, "POST", "/__script?version=1900000000&file=files/max_script.7z"), 200);
    seen = check();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(updated.size(), 1);

    // Listening and closing again yields a port number on which nothing answers, so connections
    // are refused at once instead of timing out.
    LocalHttpServer closed;
    const QString port = QString::number(closed.serverPort());
    closed.close();
    TestEnv::setEnv("VTL_CFG_WEB_PORT", port);
    TestEnv::setEnv("VTL_CFG_UPDATE_BASE_URL", "http://127.0.0.1:" + port);
    seen = check();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, "检查更新失败");
    // Still the one signal from the second check: a failure must not pass for an update.
    EXPECT_EQ(updated.size(), 1);
}

TEST_F(BasicSettingsTest, AutomaticRepairShowsEachInstallationWithTheReasonOfAFailure)
{
    const QString key = "HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax";
    const QString good = TestEnv::freshDir("max_good");
    const QString broken = TestEnv::freshDir("max_broken");
    writeFile(good + "/3dsmax.exe");
    writeFile(broken + "/3dsmax.exe");
    writeFile(broken + "/stdplugs"); // a file where the plug-in folder must go
    Registry::setValue(key + "/24.0", "Installdir", good);
    Registry::setValue(key + "/24.0", "ProductName", "3ds Max 2022");
    Registry::setValue(key + "/23.0", "Installdir", broken);
    Registry::setValue(key + "/23.0", "ProductName", "3ds Max 2021");

    QStringList rows;
    QString bubbleText;
    // Starts as false, so the test also fails if no row with a successful repair turns up.
    bool successClickShowedNothing = false;
    ModalAnswerer answers([&](QWidget* dialog) {
        auto* table = dialog->findChild<QTableWidget*>("tableWidget");
        // Runs inside the dialog's event loop. The columns are name, folder and a status button;
        // clicking the status of a failed repair opens a bubble with the reason.
        for (int row = 0; table && row < table->rowCount(); ++row) {
            auto* status = qobject_cast<QToolButton*>(table->cellWidget(row, 2));
            rows << table->item(row, 0)->text() + " | " + table->item(row, 1)->text() + " | " + status->text();
            status->click();
            auto* bubble = qobject_cast<PluginInstallErrorWidget*>(QApplication::activePopupWidget());
            if (status->text() == "修复成功")
                successClickShowedNothing = bubble == nullptr;
            else if (bubble)
                bubbleText = bubble->findChild<QLabel*>("labContent")->text();
            // A bubble left open would still be the active popup at the next row and be taken for
            // that row's answer.
            if (bubble)
                bubble->close();
        }
        // Ends the dialog, without which the slot below would not return.
        dialog->findChild<QToolButton*>("btnOk")->click();
    });
    page.slotPluginAutoInstall();

    // The order in which the installations are listed is not part of the check.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{ "3ds Max 2021 | " + broken + " | 修复失败", "3ds Max 2022 | " + good + " | 修复成功" }));
    EXPECT_TRUE(successClickShowedNothing);
    EXPECT_TRUE(bubbleText.startsWith("插件文件拷贝失败: ")) << bubbleText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(good + "/stdplugs/vtl/vantrel_startup.mse"));
    EXPECT_TRUE(child<QToolButton>(&page, "btnAutoRepair")->isEnabled());
    // The checks above are all EXPECTs, so this is reached even when one fails and later tests do
    // not find these installations.
    Registry::removeKey(key);
}

TEST_F(BasicSettingsTest, ManualRepairStoresTheFolderBeforeAFailedInstallation)
{
    const QString broken = TestEnv::freshDir("max_manual");
    // The executable makes the folder a valid choice; the file named stdplugs then makes the
    // copying fail, as in the test above.
    writeFile(broken + "/3dsmax.exe");
    writeFile(broken + "/stdplugs");
    ModalAnswerer answers([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->directory().absolutePath(), QDir::homePath());
        files->selectFile(broken + "/3dsmax.exe");
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(files, "accept");
    });
    // With no last folder stored, the dialog has to start in the home folder, which the answerer
    // checks.
    Settings::instance()->setLastUsePath(QString());
    page.slotPluginInstall();
    // The folder of the chosen file is stored, not the file's path, and it stays stored although
    // the installation fails.
    EXPECT_EQ(Settings::instance()->getLastUsePath(), broken);
    ASSERT_EQ(answers.seen.size(), 1);
    EXPECT_EQ(answers.seen[0].title, "插件安装失败");
}

TEST_F(BasicSettingsTest, CustomerPictureIsFetchedOnceForTheSameAddressFromAnyThread)
{
    // Static and never deleted, because the page belongs to the fixture and is destroyed only
    // after the test body has ended.
    static auto* pool = new ThreadPool::Pool(2, 1ms);
    page.customerPicture()->setPool(pool);
    LocalHttpServer server;
    server.setBody("/qr.png", onePng(Qt::black, 8), "image/png");

    const std::string url = server.url("/qr.png").toStdString();
    // Joined at once, so the call has finished on its foreign thread and the captured address is
    // still alive; the picture then appears only through the event loop that waitUntil runs.
    std::thread([&] { page.setCustomerQRUrl(url); }).join();
    auto* picture = child<QLabel>(&page, "labQRCustomer");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !picture->pixmap(Qt::ReturnByValue).isNull(); }));
    std::thread([&] { page.setCustomerQRUrl(url); }).join();
    // Showing the page again is another occasion on which a second fetch could start.
    page.hide();
    page.show();
    QCoreApplication::processEvents(); // the hand-over from the other thread
    // Waits for both of the pool's threads, so a wrongly started second fetch would have reached
    // the server before the requests are counted.
    ASSERT_TRUE(TestEnv::poolDrained(pool, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestedPaths().size(), 1);
}

} // namespace
