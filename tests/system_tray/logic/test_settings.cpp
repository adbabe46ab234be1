/*
 * Checks the SQLite store behind the client's settings: typed values, task records, result folder
 * names and the sealed password. The fixture gives three views of one file: the store under test
 * with its cache, a raw connection that reads or alters the file behind the store's back, and a
 * reopened store whose cache is empty. Comparing them tells an answer from the cache from one read
 * in the file. Tests about earlier clients build an old file with plain SQL first and let the
 * store open it afterwards.
 */
#include "settings.h"

#include "platform/data_protection.h"
#include "test_env.h"
#include "thread_pool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A second, independent connection to a store's file: what is really stored.
class RawDatabase
{
public:
    // Every object gets a connection name of its own (raw_1, raw_2 and so on), because adding a
    // connection under a name in use would replace the existing one.
    explicit RawDatabase(const QString& path)
        : name(QStringLiteral("raw_%1").arg(++serial))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        db.open();
    }
    // Qt wants no handle or query left on a connection when it is removed. That is why the class
    // keeps just the name and the methods look the connection up for each call.
    ~RawDatabase() { QSqlDatabase::removeDatabase(name); }

    // The values are bound to the question marks of the statement in order, so quotes or percent
    // signs in them need no escaping.
    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name));
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec();
    }

    // The first column of the first row; an invalid QVariant when none.
    QVariant scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name));
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        // An invalid result thus means that no row was found, which callers use to test whether a
        // record exists.
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }

    // The names of the schema's own objects in the order they were made
    // (without SQLite's automatic indexes).
    QStringList schemaObjects()
    {
        QSqlQuery query(QSqlDatabase::database(name));
        // A TEXT PRIMARY KEY brings an index that SQLite names itself; such names are left out so
        // that the list holds just what the schema creates by name.
        query.exec("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex_%' ORDER BY rowid");
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        return names;
    }

    // The text as it lies in the file, past the store's cache; invalid when the key has no row.
    QVariant stored(const QString& key) { return scalar("SELECT s_val FROM basic_settings WHERE s_key = ?", { key }); }

    // Writes behind the store's back. A store that has already written the key itself goes on
    // answering from its cache and does not see this value.
    void store(const QString& key, const QString& value)
    {
        exec("INSERT OR REPLACE INTO basic_settings (s_key, s_val) VALUES (?, ?)", { key, value });
    }

private:
    // Counts up and is not reset, so a name does not come back even after its connection is gone.
    // It is a plain int, which is enough while the objects are made on the test's own thread.
    static inline int serial = 0;
    QString name;
};

// A new settings file as an earlier client left it: statements run on it.
// Empty when one of them failed.
QString earlierFile(std::initializer_list<const char*> statements)
{
    const QString path = TestEnv::freshDir("earlier") + "/settings";
    // The connection closes when this function returns, before the caller opens the file as a
    // Settings store.
    RawDatabase earlier(path);
    for (const char* statement : statements) {
        if (!earlier.exec(QString::fromUtf8(statement))) {
            // ADD_FAILURE notes the statement but does not end the test, so callers must assert
            // that the path is not empty.
            ADD_FAILURE() << statement;
            return QString();
        }
    }
    return path;
}

// Gives each test a new settings file with an open store and a raw connection to it.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // None of these parent folders exists yet, so open() has to create them as well as the
        // file.
        path = TestEnv::freshDir("store") + "/not/yet/there/settings";
        settings = std::make_unique<Settings>(path);
        // A fatal failure in SetUp keeps the test body from running on a store that is not open.
        ASSERT_TRUE(settings->open());
        // Opened after the store, because SQLite creates a missing file but not missing folders.
        raw = std::make_unique<RawDatabase>(path);
    }

    // A store with an empty cache over the same file, as after a restart.
    std::unique_ptr<Settings> reopened()
    {
        // The first store stays open meanwhile, so both work on the same file. What this one
        // answers must have been written to the file.
        auto store = std::make_unique<Settings>(path);
        EXPECT_TRUE(store->open());
        return store;
    }

    QString path;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<RawDatabase> raw;
};

// The folder the store falls back to when no usable save path is stored. A test below removes it
// with all its content, so the tests need a home folder of their own.
QString homeSaveFolder()
{
    return QDir::homePath() + "/Vantrel";
}

} // namespace

TEST_F(SettingsTest, FirstStartCreatesTheFileTheSchemaAndGivesTheDefaults)
{
    EXPECT_TRUE(QFileInfo(path).isFile());
    // Compared as one string, so a missing, additional or reordered object fails alike, and the
    // message shows both lists.
    EXPECT_EQ(raw->schemaObjects().join(' ').toStdString(),
        "basic_settings unique_index task_download_record delete_old_data_trigger task_saved_dir "
        "delete_old_saved_dir_trigger task_result_archive")
        << "the objects and nothing else, in their order";

    EXPECT_EQ(settings->getSkin(), params::Skin_Default);
    EXPECT_EQ(settings->getSavePathMode(), params::SavePathMode_Default);
    EXPECT_FALSE(settings->isAutoDownload());
    EXPECT_TRUE(settings->isAutoOpenDir());
    EXPECT_FALSE(settings->max3DFactoryClosed());
    EXPECT_EQ(settings->getLastUsePath(), QDir::homePath());
    EXPECT_TRUE(settings->autoCreateResultDir());
    // A null and an empty QString compare equal, so these checks ask for no text and do not tell
    // the two apart.
    EXPECT_EQ(settings->getLoginNumber(), QString());
    EXPECT_EQ(settings->getPassword(), QString());
    EXPECT_TRUE(settings->isAutoLogin());
    EXPECT_TRUE(settings->isRememberPassword());
    EXPECT_EQ(settings->get("task_show_mode"), QString());
    EXPECT_FALSE(settings->taskIsDownloaded("t1"));

    // Removed first, so that the folder found afterwards must have been created by the getter.
    QDir(homeSaveFolder()).removeRecursively();
    EXPECT_EQ(settings->getDefaultSavePath(), homeSaveFolder());
    EXPECT_TRUE(QFileInfo(homeSaveFolder()).isDir());
    EXPECT_FALSE(raw->stored("default_save_path").isValid()) << "the fallback is not stored";
}

// An earlier client kept refused result archives in a table of their own,
// with a trigger; a file that holds them opens as before and serves its
// settings and records.
TEST(SettingsFile, AFileWithTheEarlierUnpackFailureTableStillOpens)
{
    // The file has neither the saved folder table nor the archive table of the present schema, so
    // open() also has to cope with what is absent. The download record gets the current time by
    // default and is therefore young enough to outlast the later insertion.
    const QString path = earlierFile({
        "CREATE TABLE basic_settings (s_key TEXT PRIMARY KEY, s_val TEXT)",
        "CREATE UNIQUE INDEX unique_index ON basic_settings (s_key)",
        "CREATE TABLE task_download_record (task_id TEXT PRIMARY KEY, save_path TEXT, "
        "timestamp DATETIME DEFAULT (DATETIME('now', 'localtime')))",
        "CREATE TRIGGER delete_old_data_trigger AFTER INSERT ON task_download_record BEGIN "
        "DELETE FROM task_download_record WHERE timestamp < DATETIME('now', 'localtime', '-7 day'); END",
        "CREATE TABLE task_unpack_failure (task_id TEXT PRIMARY KEY, error_message TEXT, "
        "timestamp DATETIME DEFAULT (DATETIME('now', 'localtime')))",
        "CREATE TRIGGER delete_old_unpack_failure_trigger AFTER INSERT ON task_unpack_failure BEGIN "
        "DELETE FROM task_unpack_failure WHERE timestamp < DATETIME('now', 'localtime', '-7 day'); END",
        "INSERT INTO basic_settings (s_key, s_val) VALUES ('skin', '2')",
        "INSERT INTO task_download_record (task_id, save_path) VALUES ('t1', '/results/one')",
        "INSERT INTO task_unpack_failure (task_id, error_message) VALUES ('t2', 'refused')",
    });
    ASSERT_FALSE(path.isEmpty());

    Settings settings(path);
    ASSERT_TRUE(settings.open());
    EXPECT_EQ(settings.getSkin(), params::Skin_Fresh);
    QString folder;
    EXPECT_TRUE(settings.getDownloadRecord("t1", folder));
    EXPECT_EQ(folder, "/results/one");
    // t2 has a row in the failure table alone, which must not count as a download record.
    EXPECT_FALSE(settings.taskIsDownloaded("t2")) << "a refusal is no download";
    settings.setSkin(params::Skin_Dark);
    EXPECT_TRUE(settings.addDownloadRecord("t2", "/results/two"));
    // A second store with an empty cache shows that the writes reached the old file and not just
    // the first store's memory.
    Settings again(path);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.getSkin(), params::Skin_Dark);
    EXPECT_TRUE(again.getDownloadRecord("t2", folder));
    EXPECT_EQ(folder, "/results/two");
}

// An earlier client recorded the result archives it made by their path
// alone; its records stay, without an identity, and new ones get one.
TEST(SettingsFile, ResultArchiveRecordsWithoutAnIdentityStayAndNewOnesGetOne)
{
    const QString path = earlierFile({
        "CREATE TABLE task_result_archive (task_id TEXT PRIMARY KEY, archive_path TEXT)",
        "INSERT INTO task_result_archive (task_id, archive_path) VALUES ('old1', '/results/old1')",
    });
    ASSERT_FALSE(path.isEmpty());

    // The first round opens a table without the identity column and the second one that already
    // has it. Adding the column unconditionally would fail the second time, since SQLite refuses a
    // duplicate column.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Settings settings(path);
        ASSERT_TRUE(settings.open()) << "the column is added once and found the next time";
        QString archive;
        // The starting text shows that the getter really sets an empty identity for an old record,
        // and does not just leave the variable alone.
        QString identity = "untouched";
        ASSERT_TRUE(settings.getResultArchive("old1", archive, identity));
        EXPECT_EQ(archive, "/results/old1");
        EXPECT_EQ(identity, "");
        // The second round adds the same task again, so this must replace the row and not fail on
        // the primary key.
        ASSERT_TRUE(settings.addResultArchive("new1", "/results/new1", "2049 12 0 - -"));
    }
    // Neither store of the loop is left, so the identity is read from the file.
    Settings settings(path);
    ASSERT_TRUE(settings.open());
    QString archive;
    QString identity;
    ASSERT_TRUE(settings.getResultArchive("new1", archive, identity));
    EXPECT_EQ(identity, "2049 12 0 - -");
}

// Checks both halves apart: the raw text first, because other clients read the same file, then the
// getters of a store that has nothing cached.
TEST_F(SettingsTest, TypedSettersStoreTheirTextAndGettersReadItBack)
{
    settings->setSkin(params::Skin_Fresh);
    settings->setSavePathMode(params::SavePathMode_TaskSavedDir);
    settings->setAutoDownload(true);
    settings->setAutoOpenDir(false);
    settings->setMax3DFactoryClosed(true);
    settings->setAutoCreateResultDir(false);
    settings->setAutoLogin(false);
    settings->setRememberPassword(true);
    settings->setLoginNumber("13800138000");
    settings->setLastUsePath("/scenes/最近");

    // Four flags are stored inverted: setAutoOpenDir(false), setAutoCreateResultDir(false) and
    // setAutoLogin(false) each store "1", and setRememberPassword(true) stores "0". The two
    // others, auto_download and max_3d_factory_closed, store "1" for true. A change to this
    // mapping would flip the choices in existing files.
    const struct
    {
        const char* key;
        const char* text;
    } stored[] = {
        { "skin", "2" },
        { "save_path_mode", "1" },
        { "auto_download", "1" },
        { "auto_open_dir", "1" },
        { "max_3d_factory_closed", "1" },
        { "auto_create_result_dir", "1" },
        { "auto_login", "1" },
        { "remember_password", "0" },
        { "login_number", "13800138000" },
    };
    for (const auto& row : stored)
        EXPECT_EQ(raw->stored(row.key).toString(), QString::fromUtf8(row.text)) << row.key;

    const auto fresh = reopened();
    EXPECT_EQ(fresh->getSkin(), params::Skin_Fresh);
    EXPECT_EQ(fresh->getSavePathMode(), params::SavePathMode_TaskSavedDir);
    EXPECT_TRUE(fresh->isAutoDownload());
    EXPECT_FALSE(fresh->isAutoOpenDir());
    EXPECT_TRUE(fresh->max3DFactoryClosed());
    EXPECT_FALSE(fresh->autoCreateResultDir());
    EXPECT_FALSE(fresh->isAutoLogin());
    EXPECT_TRUE(fresh->isRememberPassword());
    EXPECT_EQ(fresh->getLoginNumber(), "13800138000");
    EXPECT_EQ(fresh->getLastUsePath(), "/scenes/最近");
}

// The texts go in through the raw connection because the typed setters would not write most of
// them, and a key written through the store would answer from the cache.
TEST_F(SettingsTest, StoredTextIsReadAsNumbersAndFlags)
{
    const struct
    {
        const char* key;
        const char* text;
    } rows[] = {
        { "auto_open_dir", "yes" }, // not a number: an inverted flag reads as on
        { "auto_create_result_dir", "" }, // empty: on
        { "auto_login", "0" }, { "auto_download", "2" }, // only 1 is on
        { "max_3d_factory_closed", "1" }, { "skin", "abc" }, // not a number: 0
        { "save_path_mode", "7" }, // numbers are taken without a range test
        { "last_use_path", "" }, // empty: the root
    };
    for (const auto& row : rows)
        raw->store(row.key, row.text);

    // "yes" converts to 0, and an inverted flag is off only for 1, so it reads as on. For
    // auto_download the same rule works the other way: "2" is not 1 and reads as off.
    EXPECT_TRUE(settings->isAutoOpenDir());
    EXPECT_TRUE(settings->autoCreateResultDir());
    EXPECT_TRUE(settings->isAutoLogin());
    EXPECT_FALSE(settings->isAutoDownload());
    EXPECT_TRUE(settings->max3DFactoryClosed());
    EXPECT_EQ(settings->getSkin(), params::Skin_Default);
    // Compared as a number, since 7 is handed through as it was stored.
    EXPECT_EQ(int(settings->getSavePathMode()), 7);
    EXPECT_EQ(settings->getLastUsePath(), QDir::homePath());
}

TEST_F(SettingsTest, ValuesWithQuotesPercentBlanksAndChineseRoundTripUnchanged)
{
    // Texts that would break a statement put together by hand: the apostrophe ends a literal, %1
    // would be filled in by arg() and ? looks like a placeholder.
    const QStringList values {
        "it's",
        "100% done",
        "a  b ",
        "渲染结果/第一批",
        "'; DROP TABLE basic_settings; --",
        "%1 %2 ?",
        "\"quoted\"",
    };
    for (int i = 0; i < values.size(); ++i) {
        // arg() replaces %1 and leaves the last percent sign, so the first key is 键'0%. The keys
        // are thus as awkward as the values.
        const QString key = QStringLiteral("键'%1%").arg(i);
        ASSERT_TRUE(settings->set(key, values[i]));
        EXPECT_EQ(raw->stored(key).toString(), values[i]);
    }
    const auto fresh = reopened();
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(fresh->get(QStringLiteral("键'%1%").arg(i)), values[i]);
    // The table still holds at least the seven rows, so the text with DROP TABLE was stored and
    // not run.
    EXPECT_TRUE(raw->scalar("SELECT count(*) FROM basic_settings").toInt() >= values.size());
}

TEST_F(SettingsTest, AnAbsentKeyIsAskedAgainWhileAWrittenKeyAnswersFromTheCache)
{
    // This read has to come before the raw write: it would be the one to leave an empty answer in
    // the cache.
    EXPECT_EQ(settings->get("skin"), QString());
    raw->store("skin", "1");
    EXPECT_EQ(settings->getSkin(), params::Skin_Dark) << "an absent key must not be cached";

    settings->setSkin(params::Skin_Fresh);
    // The file now says 0 and the cache 2; the store must keep to what it wrote itself.
    raw->store("skin", "0");
    EXPECT_EQ(settings->getSkin(), params::Skin_Fresh) << "a written key answers from the cache";
}

TEST_F(SettingsTest, DefaultSavePathFallsBackWhenTheStoredFolderIsGone)
{
    const QString folder = TestEnv::freshDir("results");
    settings->setDefaultSavePath(folder);
    EXPECT_EQ(settings->getDefaultSavePath(), folder);

    // No setter runs between the two reads, so the changed answer shows that the getter looks for
    // the folder each time and does not trust the cached text alone.
    QDir(folder).removeRecursively();
    EXPECT_EQ(settings->getDefaultSavePath(), homeSaveFolder());
    EXPECT_EQ(raw->stored("default_save_path").toString(), folder) << "the stored text stays";
}

TEST_F(SettingsTest, DownloadRecordsAreReplacedWithANewDate)
{
    // A miss must leave the caller's variable as it was; the return value alone tells that there
    // is no record.
    QString folder = "untouched";
    EXPECT_FALSE(settings->getDownloadRecord("task-1", folder));
    EXPECT_EQ(folder, "untouched");

    ASSERT_TRUE(settings->addDownloadRecord("task-1", "/results/一"));
    // Sets the one record far into the past. An UPDATE does not set off a trigger on insertion, so
    // the row stays until the next line replaces it.
    raw->exec("UPDATE task_download_record SET timestamp = '2001-01-01 00:00:00'");
    ASSERT_TRUE(settings->addDownloadRecord("task-1", "/results/二"));

    EXPECT_TRUE(settings->getDownloadRecord("task-1", folder));
    EXPECT_EQ(folder, "/results/二");
    EXPECT_EQ(raw->scalar("SELECT save_path FROM task_download_record WHERE task_id = ?", { "task-1" }).toString(),
        "/results/二");
    const QDateTime renewed = QDateTime::fromString(
        raw->scalar("SELECT timestamp FROM task_download_record WHERE task_id = ?", { "task-1" }).toString(),
        "yyyy-MM-dd HH:mm:ss");
    // The text is parsed as local time, so a stamp written in UTC would be off by the zone's
    // offset. Two minutes leave room for a slow run.
    EXPECT_LT(qAbs(renewed.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_TRUE(reopened()->taskIsDownloaded("task-1"));
}

TEST_F(SettingsTest, AnInsertionDropsRecordsOlderThanSevenDays)
{
    // Gives a local time in the format of the table's timestamps: daysAgo(7, 120) lies two minutes
    // beyond the seven days, daysAgo(6, 82800) is 6 days and 23 hours ago and so one hour within
    // them.
    const auto daysAgo = [](int days, int seconds = 0) {
        return QDateTime::currentDateTime().addDays(-days).addSecs(-seconds).toString("yyyy-MM-dd HH:mm:ss");
    };
    // Recorded through the store so that its cache knows the task; the rows below go past the
    // cache.
    ASSERT_TRUE(settings->addDownloadRecord("cached-old", "/r/cached-old"));
    raw->exec("UPDATE task_download_record SET timestamp = ? WHERE task_id = 'cached-old'", { daysAgo(7, 120) });
    // The trigger belongs to the file and not to a connection, so an insertion from here sets it
    // off too.
    raw->exec(
        "INSERT INTO task_download_record (task_id, save_path, timestamp) VALUES ('old', '/r/old', ?)", { daysAgo(8) });
    raw->exec("INSERT INTO task_download_record (task_id, save_path, timestamp) VALUES ('recent', '/r/recent', ?)",
        { daysAgo(6, 82800) });

    ASSERT_TRUE(settings->addDownloadRecord("new", "/r/new"));

    const auto inTable = [this](const char* id) {
        return raw->scalar("SELECT task_id FROM task_download_record WHERE task_id = ?", { id }).isValid();
    };
    EXPECT_FALSE(inTable("old"));
    EXPECT_FALSE(inTable("cached-old"));
    EXPECT_TRUE(inTable("recent"));
    EXPECT_TRUE(inTable("new"));

    // The store has not met "old" before and has to look in the table, where the row is gone.
    EXPECT_FALSE(settings->taskIsDownloaded("old"));
    EXPECT_TRUE(settings->taskIsDownloaded("cached-old")) << "the cache keeps answering until the process ends";
    // With an empty cache the deleted row no longer counts as a download.
    EXPECT_FALSE(reopened()->taskIsDownloaded("cached-old"));
}

TEST_F(SettingsTest, ResultFolderNames)
{
    // The name is [task-camera-id], with the last six characters of the task id: ab12cd34ef56
    // gives 34ef56, and 42, being shorter, is used whole. Each of the nine characters in the last
    // task name becomes one underscore, while square brackets stay.
    const struct
    {
        const char* taskId;
        const char* taskName;
        const char* camera;
        const char* name;
    } cases[] = {
        { "ab12cd34ef56", "room/final", "Cam:01", "[room_final-Cam_01-34ef56]" },
        { "123456", "场景", "相机", "[场景-相机-123456]" },
        { "42", "a", "b", "[a-b-42]" },
        { "xyz7890", "\\/:*?\"<>|", "c[1]", "[_________-c[1]-yz7890]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            settings->getRenderResultDirName(c.taskId, QString::fromUtf8(c.taskName), QString::fromUtf8(c.camera)),
            QString::fromUtf8(c.name));

    // With the setting off there is no folder to name, and callers get an empty string.
    settings->setAutoCreateResultDir(false);
    EXPECT_EQ(settings->getRenderResultDirName("ab12cd34ef56", "room", "Cam"), QString());
}

// A name longer than a file name may be (255 bytes) loses the end of the task
// name, then of the camera, never inside a character; the id stays.
TEST_F(SettingsTest, ResultFolderNamesTooLongForAFileNameAreShortenedAtACharacterBoundary)
{
    // The limit counts UTF-8 bytes while QString counts UTF-16 units, so the samples are chosen
    // for the bytes they take.
    const QString ke(QChar(0x5BA2)); // 客, three bytes
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, a surrogate pair
    const QString accented = QString::fromUtf8("e\xCC\x81"); // e and a combining acute, three bytes
    // All letters but the first are alike, so the expected name can be cut from this text with
    // left().
    const QString cam300 = "C" + QString(299, QLatin1Char('c'));
    // Brackets, two hyphens and the six characters of the id take 10 bytes, which leaves 245 for
    // task name and camera. In the first row 83 + 54 * 3 is just 245. Cam01 leaves 240 for the
    // task name: 80 characters of three bytes or 60 of four. After a leading "a" 239 are left, so
    // 79 characters fit and two bytes stay unused. A camera of 300 bytes uses up the task name
    // entirely and is itself cut to 245.
    const struct
    {
        const char* what;
        QString taskName;
        QString camera;
        QString name;
    } cases[] = {
        { "fits exactly", QString(83, QLatin1Char('a')), ke.repeated(54),
            "[" + QString(83, QLatin1Char('a')) + "-" + ke.repeated(54) + "-000001]" },
        { "Chinese scene name", ke.repeated(100), "Cam01", "[" + ke.repeated(80) + "-Cam01-000001]" },
        // A cut by bytes would fall inside a character in these three.
        { "Chinese after one byte", "a" + ke.repeated(100), "Cam01", "[a" + ke.repeated(79) + "-Cam01-000001]" },
        { "surrogate pairs", face.repeated(70), "Cam01", "[" + face.repeated(60) + "-Cam01-000001]" },
        { "surrogate pairs after two bytes", "ab" + face.repeated(70), "Cam01",
            "[ab" + face.repeated(59) + "-Cam01-000001]" },
        { "combining marks", accented.repeated(100), "Cam01", "[" + accented.repeated(80) + "-Cam01-000001]" },
        // One byte more would take the letter without its mark.
        { "combining marks after one byte", "x" + accented.repeated(100), "Cam01",
            "[x" + accented.repeated(79) + "-Cam01-000001]" },
        { "camera alone too long", "room", cam300, "[-" + cam300.left(245) + "-000001]" },
        { "forbidden characters count as one", QString(300, QLatin1Char('/')), "Cam01",
            "[" + QString(240, QLatin1Char('_')) + "-Cam01-000001]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = settings->getRenderResultDirName("20261215000001", c.taskName, c.camera);
        EXPECT_EQ(name, c.name);
        // Measured in the encoding the file system gets, because size() of the QString would count
        // 客 as one.
        EXPECT_LE(QFile::encodeName(name).size(), 255);
    }
}

// The folder handed over with a submitted task and the archive made for a
// task are kept in tables of their own, across a restart.
TEST_F(SettingsTest, SavedFoldersAndArchivesOfTasksAreKept)
{
    // Both lookups must miss without touching the variables, so a later value can only come from a
    // found record.
    QString value = "untouched";
    QString identity = "untouched";
    EXPECT_FALSE(settings->getTaskSavedDir("t1", value));
    EXPECT_FALSE(settings->getResultArchive("t1", value, identity));
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(identity, "untouched");

    ASSERT_TRUE(settings->addTaskSavedDir("t1", "/scenes/客厅"));
    ASSERT_TRUE(settings->addResultArchive("t1", "/results/t1", "2049 12 0 1700000000 5"));
    // Reads come from the new store, whose cache starts empty, so the records must have been in
    // the file.
    const std::unique_ptr<Settings> again = reopened();
    EXPECT_TRUE(again->getTaskSavedDir("t1", value));
    EXPECT_EQ(value, "/scenes/客厅");
    EXPECT_TRUE(again->getResultArchive("t1", value, identity));
    EXPECT_EQ(value, "/results/t1");
    EXPECT_EQ(identity, "2049 12 0 1700000000 5");

    // The same path with another identity: the new record takes the place of the old one, as a
    // task has one archive at most.
    ASSERT_TRUE(again->addResultArchive("t1", "/results/t1", "2049 13 7 - -"));
    EXPECT_TRUE(again->getResultArchive("t1", value, identity)); // cached now
    EXPECT_EQ(identity, "2049 13 7 - -");
    ASSERT_TRUE(again->removeResultArchive("t1"));
    // A removal has to reach both the cache and the table. This line checks the store that had the
    // record cached, the next one a store that must read the file.
    EXPECT_FALSE(again->getResultArchive("t1", value, identity)) << "the cache forgets it too";
    EXPECT_FALSE(reopened()->getResultArchive("t1", value, identity));
    // Removing the archive record leaves the task's saved folder alone, although both go by the
    // same task id.
    EXPECT_TRUE(reopened()->getTaskSavedDir("t1", value));
}

TEST_F(SettingsTest, AnInsertionDropsSavedFoldersOlderThanNinetyDays)
{
    // One day on either side of the ninety, so neither the time the test takes nor a clock change
    // can move a row across the limit.
    const QString old = QDateTime::currentDateTime().addDays(-91).toString("yyyy-MM-dd HH:mm:ss");
    const QString recent = QDateTime::currentDateTime().addDays(-89).toString("yyyy-MM-dd HH:mm:ss");
    raw->exec("INSERT INTO task_saved_dir (task_id, saved_dir, timestamp) VALUES ('old', '/s/old', ?)", { old });
    raw->exec("INSERT INTO task_saved_dir (task_id, saved_dir, timestamp) VALUES ('recent', '/s/recent', ?)", { recent });
    ASSERT_TRUE(settings->addTaskSavedDir("new", "/s/new"));
    QString folder;
    // All the old rows were written raw, so the cache knows nothing of them and the table decides.
    EXPECT_FALSE(settings->getTaskSavedDir("old", folder));
    EXPECT_TRUE(settings->getTaskSavedDir("recent", folder));
    EXPECT_TRUE(settings->getTaskSavedDir("new", folder));
}

TEST_F(SettingsTest, ThePasswordRestsSealedAndReadsBackClear)
{
    // Characters beyond ASCII, a quote and a percent sign, to catch a loss in encoding as well as
    // in the statement.
    const QString password = "密码 p'%ss";
    settings->setPassword(password);
    const QString stored = raw->stored("password").toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains("p'%ss"));
    // The column holds text, so the sealed bytes are kept as base64 and have to be decoded before
    // they can be recognised. Base64 has neither quote nor percent sign, so it is this check that
    // tells sealed from merely encoded.
    EXPECT_TRUE(DataProtection::isSealed(QByteArray::fromBase64(stored.toLatin1())));
    EXPECT_EQ(settings->getPassword(), password);
    EXPECT_EQ(reopened()->getPassword(), password);

    // An empty password must read back as empty too, and not as an error or as the former one.
    settings->setPassword(QString());
    EXPECT_EQ(reopened()->getPassword(), QString());
}

TEST_F(SettingsTest, AClearTextPasswordFromAnEarlierClientIsSealedOnFirstRead)
{
    raw->store("password", "old-clear-text");
    // This read does two things: it returns the clear text and replaces the stored text by a
    // sealed one, which the raw connection then sees.
    EXPECT_EQ(settings->getPassword(), "old-clear-text");
    const QString stored = raw->stored("password").toString();
    EXPECT_NE(stored, "old-clear-text");
    EXPECT_TRUE(DataProtection::isSealed(QByteArray::fromBase64(stored.toLatin1())));
    // The second read goes through the sealed form and must give the same password, or the change
    // would have locked the user out.
    EXPECT_EQ(reopened()->getPassword(), "old-clear-text");
}

TEST_F(SettingsTest, AnAlteredSealedPasswordReadsAsEmpty)
{
    settings->setPassword("secret");
    QByteArray sealed = QByteArray::fromBase64(raw->stored("password").toString().toLatin1());
    // XOR with a value other than 0 changes the byte whatever it was, so the sealed data is
    // certain to differ.
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 0x5a);
    raw->store("password", QString::fromLatin1(sealed.toBase64()));
    // The first store wrote the password itself and could answer from its cache, so a new one has
    // to read the altered text.
    EXPECT_EQ(reopened()->getPassword(), QString());
}

TEST_F(SettingsTest, PoolThreadsShareTheStoreEachOnItsOwnConnection)
{
    // Static, because a message handler is a plain function pointer: the lambda can capture
    // nothing and reaches just static variables.
    static QtMessageHandler previous = nullptr;
    static std::atomic<int> threadWarnings { 0 };
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // Qt warns with such a text when a database connection is used from a thread other than
        // its own. The message is still passed on to the former handler.
        if (text.contains("thread"))
            ++threadWarnings;
        previous(type, context, text);
    });

    // Pool threads never end, so the pool lives on after the test.
    static auto* pool = new ThreadPool::Pool(6, std::chrono::milliseconds(0));
    constexpr int kJobs = 6;
    constexpr int kRounds = 40;
    std::atomic<int> failures { 0 };
    std::atomic<int> finished { 0 };
    Settings* store = settings.get();
    for (int job = 0; job < kJobs; ++job) {
        // The two counters live on this stack and are taken by reference, and the store is a bare
        // pointer into the fixture. The test therefore has to wait for the jobs before it leaves.
        pool->post([=, &failures, &finished] {
            for (int round = 0; round < kRounds; ++round) {
                const QString key = QStringLiteral("job%1_%2").arg(job).arg(round);
                // The shared key is being rewritten meanwhile, so its value cannot be foretold; it
                // may be empty or a short number. The job's own key is checked in full at the end.
                if (!store->set(key, QStringLiteral("值%1").arg(round)) || store->get("shared").size() > 100)
                    ++failures;
                if (!store->addDownloadRecord(key, "/r/" + key) || !store->taskIsDownloaded(key))
                    ++failures;
                // All jobs write this one key, so the threads also compete for the same row; round
                // % 3 runs through the values 0, 1 and 2.
                store->setSkin(params::Skin(round % 3));
            }
            ++finished;
        });
    }
    // The test's own thread writes at the same time, which brings in one more connection.
    for (int round = 0; round < kRounds; ++round)
        settings->set("shared", QString::number(round));
    // Waits up to a minute for all jobs to count themselves finished, and keeps handling events
    // meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == kJobs; }, 60000));
    // Put back before the checks, so messages from later tests are not counted here.
    qInstallMessageHandler(previous);

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(threadWarnings, 0);
    // All 6 * 40 = 240 keys and their download records are read by a store with an empty cache: a
    // write that reached the shared cache but not the file would show up here.
    const auto fresh = reopened();
    for (int job = 0; job < kJobs; ++job) {
        for (int round = 0; round < kRounds; ++round) {
            const QString key = QStringLiteral("job%1_%2").arg(job).arg(round);
            ASSERT_EQ(fresh->get(key), QStringLiteral("值%1").arg(round));
            ASSERT_TRUE(fresh->taskIsDownloaded(key));
        }
    }
}
