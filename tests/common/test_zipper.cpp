/*
 * Checks Zipper, which runs the archiver to pack and unpack and reads its transcript for
 * percentages, the line of success and the error text. The ZipperReal tests use the real archiver
 * on files they make themselves, apart from one that takes it away. The Zipper tests put a shell
 * script at 7z/vtl_7z instead, to choose what is printed on either channel, in which order and
 * with which exit code. A runner finds its archiver through the application folder, so that folder
 * is set before each run. Ending all programs cannot be undone within a process, so that test runs
 * in a child process.
 */
#include "archive_inspector.h"
#include "child_process.h"
#include "log_capture.h"
#include "platform/app_paths.h"
#include "platform/process_control.h"
#include "runner_fakes.h"
#include "small_disk.h"
#include "test_env.h"
#include "zipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using RunnerFakes::appDirWithScript;
using RunnerFakes::printing;
using RunnerFakes::randomBytes;
using RunnerFakes::writeFile;

namespace {

// Every file below root by its relative path, with its content.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Hidden files count and folders do not, so an empty folder makes no difference between two
    // trees.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Names relative to the root let a scene and its unpacked copy compare equal although they
        // lie in different places.
        files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

// A scene folder whose names hold blanks and Chinese characters.
QString makeScene(const QString& parent)
{
    const QString scene = parent + "/场景 一";
    writeFile(scene + "/主 场景.max", "max scene " + randomBytes(4096));
    writeFile(scene + "/贴图 目录/纹理 1.png", randomBytes(100000));
    // Both the name and the content look like messages of success, which must not be taken for the
    // verdict when the archiver mentions the file.
    writeFile(scene + "/贴图 目录/RESULT SUCCESS.txt", "Everything is Ok\n");
    return scene;
}

} // namespace

class ZipperReal : public ::testing::Test
{
protected:
    // Gives each test the real programs in a folder of its own; a test may replace it afterwards,
    // as the one for the missing archiver does.
    void SetUp() override { TestEnv::useAppDir(TestEnv::freshDir("app")); }
};

// An archive that writes more than its owner allows fails, whether the
// archiver is ended on the way or is through before it is measured.
TEST_F(ZipperReal, UnpackingFailsOnceItWritesMoreThanItsOutputLimit)
{
    constexpr qint64 kSize = 20 << 20;
    const QString work = TestEnv::freshDir("zeros");
    QFile zeros(work + "/Cam01.png");
    // Growing the file with resize fills it with zeros. They pack to a small fraction of 20 MiB,
    // so the size of the archive says nothing about how much it will write.
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly) && zeros.resize(kSize));
    zeros.close();
    const QString archive = TestEnv::freshDir("archive") + "/zeros.7z";
    Zipper packer(archive, work + "/Cam01.png");
    ASSERT_TRUE(packer.compress()) << packer.getErrorMessage();

    const struct
    {
        qint64 limit;
        bool ok;
    } cases[] = { { 1 << 20, false }, { kSize - 1, false }, { kSize, true }, { -1, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // A fresh folder for each case, so that the files of the case before are not measured with
        // it.
        const QString target = TestEnv::freshDir("unpacked");
        Zipper unpacker(archive, target);
        unpacker.limits.bytes = c.limit;
        EXPECT_EQ(unpacker.uncompress(), c.ok) << unpacker.getErrorMessage();
        // The refusal names the limit that was set, not the amount written.
        const std::string refusal = "解压出的数据超过压缩包列出的 " + std::to_string(c.limit) + " 字节, 已中止解压";
        EXPECT_EQ(unpacker.getErrorMessage(), c.ok ? std::string() : refusal);
    }
}

TEST_F(ZipperReal, PacksAndUnpacksNamesWithBlanksAndChineseCharacters)
{
    const QString work = TestEnv::freshDir("压缩 工作");
    const QString scene = makeScene(work);
    const QString archive = work + "/打包 结果.7z";

    std::vector<int> packed;
    Zipper packer(archive, scene);
    packer.progressCallback = [&packed](int percent) { packed.push_back(percent); };
    ASSERT_TRUE(packer.compress()) << packer.getErrorMessage();
    EXPECT_EQ(packer.getErrorMessage(), "");
    EXPECT_FALSE(packed.empty()) << "the first percentage is reported at once";
    // The top is 99 because one hundred is never reported; the end shows in the return value of
    // compress.
    for (int percent : packed)
        EXPECT_TRUE(percent >= 0 && percent <= 99) << percent;

    const QString target = work + "/解压 目标";
    Zipper unpacker(archive, target);
    ASSERT_TRUE(unpacker.uncompress()) << unpacker.getErrorMessage();
    EXPECT_EQ(tree(target + "/场景 一"), tree(scene));
    // Three files in the whole target: the scene and nothing beside it.
    EXPECT_EQ(tree(target).size(), 3);
}

TEST_F(ZipperReal, PacksTheContentOfAFolderGivenWithSlashStar)
{
    const QString work = TestEnv::freshDir("content");
    const QString scene = makeScene(work);
    ASSERT_TRUE(Zipper(work + "/content.7z", scene + "/*").compress());
    ASSERT_TRUE(Zipper(work + "/content.7z", work + "/out").uncompress());
    EXPECT_EQ(tree(work + "/out"), tree(scene));
}

TEST_F(ZipperReal, UnpackOverwritesExistingFilesAndKeepsOthers)
{
    const QString work = TestEnv::freshDir("overwrite");
    const QString scene = makeScene(work);
    const QString archive = work + "/scene.7z";
    ASSERT_TRUE(Zipper(archive, scene).compress());

    const QString target = work + "/out";
    // The first file shares its path with one in the archive and must be replaced; the second is
    // unknown to the archive and must survive.
    writeFile(target + "/场景 一/主 场景.max", "stale copy");
    writeFile(target + "/场景 一/本地 笔记.txt", "mine");
    Zipper unpacker(archive, target);
    ASSERT_TRUE(unpacker.uncompress()) << unpacker.getErrorMessage();
    QMap<QString, QByteArray> expected = tree(scene);
    expected.insert("本地 笔记.txt", "mine");
    EXPECT_EQ(tree(target + "/场景 一"), expected);
}

// An unpacking in parts gives the archiver the names as the archive lists
// them: each is taken as it is (blanks at its ends, quotes, wildcard
// characters, a leading "-" or "@"), lands alone, and one runner serves
// the parts one after the other.
TEST_F(ZipperReal, UnpacksByAListOfNamesEachTakenAsItIs)
{
    const QStringList chosen { " a .png", "\"q\".png", "a*.png", "[c].png", "-minus.png", "@at.png", "帧 一.png",
        "sub/x.png", "!b#.png" };
    // Names that a loose reading of the chosen ones would hit: a*.png as a pattern takes ab.png,
    // [c].png as a character class takes c.png, and " a .png" without its first blank is "a .png".
    // The file sub/y.png shares its folder with the chosen sub/x.png.
    const QStringList others { "ab.png", "c.png", "sub/y.png", "a .png" };
    const QString work = TestEnv::freshDir("names");
    // Each file holds its own name, so a file unpacked under a wrong name shows in the comparison
    // of contents.
    for (const QString& name : chosen + others)
        writeFile(work + "/files/" + name, name.toUtf8());
    for (const QString format : { "7z", "zip" }) {
        SCOPED_TRACE(format.toStdString());
        const QString archive = work + "/result." + format;
        QProcess packer;
        packer.setWorkingDirectory(work + "/files");
        // The archiver is called directly and from inside the folder, so the stored names begin at
        // that folder, and the format can be chosen.
        packer.start(AppPaths::archiverPath(), { "a", "-t" + format, archive, "-r", "*" });
        ASSERT_TRUE(packer.waitForFinished(60000) && packer.exitCode() == 0) << packer.readAll().toStdString();
        QList<ArchiveInspector::Entry> entries;
        const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archive, &entries);
        ASSERT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Safe) << inspection.reason.toStdString();
        QStringList first, second;
        for (const ArchiveInspector::Entry& entry : entries) {
            // Folder entries go into neither part. A file's name must be equal to the last blank
            // to count as chosen.
            if (!entry.folder)
                (chosen.contains(entry.name) ? first : second) << entry.name;
        }
        // Each chosen name must have come back from the listing unchanged; otherwise a part would
        // be missing names and the checks below would blame the unpacking.
        ASSERT_EQ(first.size(), chosen.size());

        const QString target = TestEnv::freshDir("by-name");
        Zipper unpacker(archive, target);
        const QString list = work + "/names";
        // Both parts go to one target: 9 files after the first, 13 after the second. The list file
        // is written anew under the same path, so the runner has to read it at each run.
        for (const QStringList& part : { first, second }) {
            writeFile(list, Zipper::nameList(part));
            unpacker.names = list;
            ASSERT_TRUE(unpacker.uncompress()) << unpacker.getErrorMessage();
            QStringList landed = tree(target).keys();
            QStringList expected = part == first ? chosen : chosen + others;
            // The names found come in the order of the map and the expected ones in the order
            // written above, so both are sorted first.
            landed.sort();
            expected.sort();
            EXPECT_EQ(landed, expected);
        }
        for (const QString& name : chosen + others)
            EXPECT_EQ(tree(target).value(name), name.toUtf8()) << name.toStdString();
    }
}

TEST_F(ZipperReal, CorruptArchiveFailsWithTheArchiversLastWords)
{
    const QString work = TestEnv::freshDir("corrupt");
    const QString scene = work + "/scene";
    // Random bytes do not shrink, so the archive is about 300000 bytes long and the stretch
    // damaged below lies well inside the packed data, away from the headers at both ends.
    writeFile(scene + "/data.bin", randomBytes(300000));
    ASSERT_TRUE(Zipper(work + "/good.7z", scene).compress());
    QFile good(work + "/good.7z");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray damaged = good.readAll();
    // Inverting changes each byte for certain, which writing a fixed value would not.
    for (int i = 1000; i < 2000; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    writeFile(work + "/damaged.7z", damaged);
    writeFile(work + "/garbage.7z", "this is no archive");

    // The two fail at different stages: garbage is not recognised as an archive, while the damaged
    // one opens and fails only when its data is checked.
    const std::pair<const char*, const char*> cases[] = {
        { "garbage.7z", "Can't open as archive" },
        { "damaged.7z", "Errors" },
    };
    for (const auto& c : cases) {
        Zipper unpacker(work + "/" + c.first, work + "/out");
        EXPECT_FALSE(unpacker.uncompress()) << c.first;
        const std::string error = unpacker.getErrorMessage();
        EXPECT_NE(error.find(c.second), std::string::npos) << c.first << ": " << error;
        // The archiver names itself at the top of its output, so finding that name here would mean
        // that the whole transcript was handed on.
        EXPECT_EQ(error.find("7-Zip"), std::string::npos) << "only what follows the last redraw: " << error;
    }
}

TEST_F(ZipperReal, KillDuringALargePackEndsTheArchiverAndCompressFails)
{
    const QString work = TestEnv::freshDir("large");
    // 96 MiB that cannot be compressed keep the archiver busy long enough to be stopped halfway.
    writeFile(work + "/scene/big.bin", randomBytes(96 * 1024 * 1024));
    std::atomic<bool> progressed { false };
    const RunnerFakes::StoppedRun run = RunnerFakes::stopWhileRunning<Zipper>(
        [&] {
            auto zipper = std::make_unique<Zipper>(work + "/big.7z", work + "/scene");
            zipper->progressCallback = [&](int) { progressed = true; };
            return zipper;
        },
        [](Zipper& zipper) { return zipper.compress(); }, [&] { return progressed.load(); },
        [](Zipper& zipper) { zipper.kill(); });
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.endedSoon);
    EXPECT_FALSE(run.result);
    // The check goes by the program's path, since the real archiver leaves no pid to read. Another
    // copy running from the same path would make it fail.
    EXPECT_FALSE(ProcessControl::isExecutableRunning(AppPaths::archiverPath()));
}

TEST_F(ZipperReal, MissingArchiverFailsToStart)
{
    // Takes the place of the folder made in SetUp, so the path of the archiver leads nowhere.
    TestEnv::setEnv("VTL_APP_DIR", TestEnv::freshDir("empty-app"));
    Zipper zipper(TestEnv::sandbox() + "/a.7z", TestEnv::sandbox() + "/home");
    EXPECT_FALSE(zipper.compress());
    EXPECT_EQ(zipper.getErrorMessage().rfind("拉起压缩程序失败 ", 0), 0u) << zipper.getErrorMessage();
}

TEST(Zipper, KillBeforeStartAfterEndAndTwiceIsSafe)
{
    // The script marks that it ran and reports success, so a refusal to start can be told from a
    // failed run.
    const QString dir = appDirWithScript("7z/vtl_7z", "touch \"$(dirname \"$0\")/started\"\necho 'Everything is Ok'");
    Zipper early("a.7z", "scene");
    early.kill();
    early.kill();
    EXPECT_FALSE(early.uncompress());
    // Checked before the second runner is used, since that one leaves the same mark.
    EXPECT_FALSE(QFile::exists(dir + "/7z/started")) << "nothing starts after a kill";

    Zipper late("a.7z", "scene");
    EXPECT_TRUE(late.uncompress());
    // The run is over and its process gone, so both calls have to come back without effect.
    late.kill();
    late.kill();
    EXPECT_TRUE(QFile::exists(dir + "/7z/started"));
}

// One transcript, given as the pieces the script writes one after the other, and the percentages
// that may be reported from it.
struct ProgressCase
{
    const char* name;
    QList<QByteArray> writes;
    std::vector<int> reported;
};

TEST(Zipper, ReportsTheFirstPercentageOfAReadAtMostEveryTwoSeconds)
{
    // The archiver wipes its progress line with backspaces before it writes the next one, so a
    // percentage may follow them directly.
    const QByteArray redraw = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
    const ProgressCase cases[] = {
        { "first at once, then not within the same second",
            { "  5% 1 + a.max", redraw + " 12% 1 + a.max", redraw + " 13%" }, { 5 } },
        { "only the first percentage of a read", { "  7% 1 + a" + redraw + "  8% 1 + a" }, { 7 } },
        { "one hundred is never reported", { "100% 2 Header creation", redraw + "Everything is Ok\n" }, {} },
        { "no percentage, no report", { "Scanning the drive:\n", "1 folder, 2 files\n" }, {} },
    };
    for (const ProgressCase& c : cases) {
        appDirWithScript("7z/vtl_7z", printing(c.writes));
        std::vector<int> reported;
        Zipper zipper("a.7z", "scene");
        // The clock stands still, so two seconds never pass and a second report is never due. The
        // outcome is then the same whether the pieces arrive in one read or in several.
        zipper.secondsClock = [] { return qint64(1000); };
        zipper.progressCallback = [&reported](int percent) { reported.push_back(percent); };
        zipper.compress();
        EXPECT_EQ(reported, c.reported) << c.name;
    }

    // The archiver prints its second percentage only once the first has been
    // reported, and the clock moves on in between.
    const struct
    {
        qint64 seconds;
        // The callback moves the clock by this many seconds from 1000. At 1000 and 1001 the 40
        // comes too early and is dropped; at 1002 the two seconds are full and it is reported.
        std::vector<int> reported;
    } steps[] = { { 0, { 12 } }, { 1, { 12 } }, { 2, { 12, 40 } } };
    for (const auto& step : steps) {
        // The script prints 12% and waits for the file "go" before it prints 40%, which keeps the
        // two out of one read. The wait ends after 3000 rounds of 0.01 s, about half a minute, so
        // a report that never comes cannot hang the test.
        const QString dir = appDirWithScript("7z/vtl_7z",
            "printf ' 12%%'\nn=0\nwhile [ ! -e \"$(dirname \"$0\")/go\" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
            "printf ' 40%%'");
        qint64 now = 1000;
        std::vector<int> reported;
        Zipper zipper("a.7z", "scene");
        zipper.secondsClock = [&now] { return now; };
        zipper.progressCallback = [&](int percent) {
            reported.push_back(percent);
            // The clock has to move before "go" is made; otherwise the second percentage could be
            // judged by the old time.
            now += step.seconds;
            // Opening for writing creates the file, and the temporary object closes it at once.
            QFile(dir + "/7z/go").open(QIODevice::WriteOnly);
        };
        zipper.compress();
        EXPECT_EQ(reported, step.reported) << step.seconds << " s later";
    }
}

// A script with the verdict and the error text expected from it; after a success the text is
// empty.
struct VerdictCase
{
    const char* name;
    QByteArray script;
    bool result;
    std::string error;
};

TEST(Zipper, SucceedsOnlyOnALineOfItsOwnAndElseGivesTheTextAfterTheLastRedraw)
{
    // Success needs a line that is exactly "Everything is Ok" once redraws and carriage returns
    // are taken into account. The exit code does not count, as the first case succeeds with 2. On
    // failure the text begins right after the last backspace or carriage return. A transcript that
    // ends in a carriage return therefore gives an empty text, and one without either is given
    // whole.
    const VerdictCase cases[] = {
        { "success despite the exit code", "printf 'Files: 2\\nEverything is Ok\\n'\nexit 2", true, "" },
        { "success after a progress redraw", "printf '  0%%\\b\\b\\b\\b    \\b\\b\\b\\bEverything is Ok\\n'", true,
            "" },
        { "success with carriage returns", "printf ' 99%%\\r    \\rEverything is Ok\\r\\n'", true, "" },
        { "a file name is no success", "printf ' 50%% 1 + Everything is Ok.max\\b\\b\\b\\b\\bdone\\n'", false,
            "done\n" },
        { "a longer line is no success", "printf 'Everything is Okay\\n'", false, "Everything is Okay\n" },
        { "no redraw gives the whole transcript", "printf 'Scanning\\nERROR: x\\n'", false, "Scanning\nERROR: x\n" },
        { "a transcript ending in a carriage return", "printf 'Scanning\\n 10%%\\r'", false, "" },
        { "the last piece after backspaces",
            "printf '  0%%\\b\\b\\b\\b    \\b\\b\\b\\b\\nCan'\"'\"'t open as archive: 1\\n'", false,
            "\nCan't open as archive: 1\n" },
        { "standard error is never a success", "echo 'Everything is Ok' >&2", false, "" },
    };
    for (const VerdictCase& c : cases) {
        appDirWithScript("7z/vtl_7z", c.script);
        Zipper zipper("a.7z", "scene");
        EXPECT_EQ(zipper.compress(), c.result) << c.name;
        EXPECT_EQ(zipper.getErrorMessage(), c.error) << c.name;
    }
}

// The system's own words (no space left, permission denied) come on standard
// error. The verdict and the error text are the summary on standard output;
// the system's words are in the log, apart from the transcript, so that a
// failed unpack still says why.
TEST(Zipper, StandardErrorReachesOnlyTheLog)
{
    // In the first case the transcript ends in a carriage return, so the error text stays empty
    // and the log is the one place that tells the reason.
    const struct
    {
        const char* name;
        QByteArray script;
        std::string error;
        const char* logged;
    } cases[] = {
        { "the reason alone on standard error",
            "printf ' 10%%\r'\necho 'ERROR: errno=13 : Permission denied' >&2", "",
            "ERROR: errno=13 : Permission denied" },
        { "the reason on standard error beside the summary",
            "printf 'Archives with Errors: 1\n'\nprintf '\nERROR: errno=13 : Permission denied : out/a\n' >&2",
            "Archives with Errors: 1\n", "ERROR: errno=13 : Permission denied : out/a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appDirWithScript("7z/vtl_7z", c.script);
        LogCapture log;
        Zipper zipper("a.7z", "scene");
        EXPECT_FALSE(zipper.uncompress());
        EXPECT_EQ(zipper.getErrorMessage(), c.error);
        const QStringList lines = log.lines();
        // The log lines about this run are found by the arguments they carry. Two are expected,
        // and neither may hold words from standard error.
        const QStringList transcript = lines.filter(" -bsp1 x a.7z ");
        ASSERT_EQ(transcript.size(), 2) << lines.join('\n').toStdString();
        for (const QString& line : transcript)
            EXPECT_FALSE(line.contains("errno")) << "standard error is not the transcript: " << line.toStdString();
        // The reason is logged exactly once, on a line of its own.
        EXPECT_EQ(lines.filter(c.logged).size(), 1) << lines.join('\n').toStdString();
    }
}

// The end of a program: the archiver that runs is ended, and a runner that
// comes to its run afterwards, or is made afterwards, starts none. The switch
// holds for the rest of the process, so the test runs in a copy of this program.
TEST(ZipperAtTheProgramsEnd, EndAllEndsTheRunningArchiverAndStartsNoneAfterwards)
{
    // In this style the child starts the test program anew and runs only this test, where a bare
    // fork would carry over the state of threads that no longer exist in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations inside the child would not reach the parent, so faults are gathered,
    // printed and turned into the exit code. One runner is at work when everything is ended,
    // "waiting" was made before and runs after, and "later" is made after. Each script leaves a
    // mark with its pid, so a single mark at the end proves that no further archiver started.
    EXPECT_EXIT(
        {
            // The first archiver waits to be ended; any later one only leaves its mark.
            const QString dir = appDirWithScript("7z/vtl_7z",
                "d=$(dirname \"$0\")\n"
                "ls \"$d\"/started.* >/dev/null 2>&1 && { touch \"$d/started.$$\"; exit 0; }\n"
                "touch \"$d/started.$$\"\nexec sleep 30");
            const QDir archiverDir(dir + "/7z");
            const auto started = [&archiverDir] {
                // Reads the folder anew at each call. "started." is 8 characters long, so mid(8)
                // of a name found here is the pid, which sleep keeps through exec.
                return archiverDir.entryList({ "started.*" }, QDir::Files);
            };
            Zipper waiting("a.7z", "scene");
            const RunnerFakes::StoppedRun run = RunnerFakes::stopWhileRunning<Zipper>(
                [] { return std::make_unique<Zipper>("b.7z", "scene"); },
                [](Zipper& zipper) { return zipper.uncompress(); }, [&] { return !started().isEmpty(); },
                [](Zipper&) { ChildProcess::endAll(); });
            const qint64 pid = started().value(0).mid(8).toLongLong();
            const bool waitingRan = waiting.uncompress();
            Zipper later("c.7z", "scene");
            const bool laterRan = later.uncompress();

            QStringList faults;
            if (!run.started || !run.endedSoon || run.result || RunnerFakes::processAlive(pid))
                faults << "the running archiver was not ended";
            if (waitingRan || laterRan || started().size() != 1)
                faults << "an archiver started after the end: " + started().join(' ');
            std::fprintf(stderr, "%s\n", qPrintable(faults.join("; ")));
            std::_Exit(faults.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// On a disk that shows another owner for every file (NTFS through ntfs-3g
// mounted with uid=, gid= and umask=000 for another user), the archiver
// writes every file whole and may not set its mode. Such an unpacking is
// done, and says so in the log; a damaged archive on the same disk still
// fails.
TEST_F(ZipperReal, OnADiskMountedForAnotherUserAnUnpackWhoseModesCannotBeSetIsDone)
{
    QString why;
    // Every file on this disk appears to belong to user and group 65534, whoever writes it.
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ntfs(64 << 20, 65534, 65534, why);
    // Such a disk cannot be mounted everywhere; the test is then skipped with the reason and does
    // not count as failed.
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    // Replaces the folder from SetUp. A process with root's rights may change the mode of files it
    // does not own, and the refusal this test is about would not occur.
    TestEnv::useAppDirOfAnOrdinaryUser(TestEnv::freshDir("app-user"));
    const QString work = TestEnv::freshDir("modes");
    const QString scene = makeScene(work);
    ASSERT_TRUE(Zipper(work + "/good.7z", scene).compress());
    QFile good(work + "/good.7z");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray damaged = good.readAll();
    // The scene holds a texture of 100000 random bytes, so this stretch lies within packed data
    // and damages content, not the list of files.
    for (int i = 2000; i < 3000; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    writeFile(work + "/damaged.7z", damaged);

    const struct
    {
        const char* archive;
        bool ok;
    } cases[] = { { "good.7z", true }, { "damaged.7z", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Each archive gets its own folder, so files from the good one cannot be taken for output
        // of the damaged one.
        const QString target = disk->folder + "/" + c.archive + ".out";
        LogCapture log;
        Zipper unpacker(work + "/" + c.archive, target);
        EXPECT_EQ(unpacker.uncompress(), c.ok) << unpacker.getErrorMessage();
        const QStringList unset = log.lines().filter("压缩程序未能设置文件属性, 文件已完整解压: ");
        if (c.ok) {
            EXPECT_EQ(unpacker.getErrorMessage(), "");
            EXPECT_EQ(tree(target + "/场景 一"), tree(scene));
            // The unpacking gets one line in the log, although the scene has three files.
            ASSERT_EQ(unset.size(), 1) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(unset.first().contains("Cannot set file attribute : errno=1")) << unset.first().toStdString();
        } else {
            // An unpacking that failed must not be logged as complete, even if modes could not be
            // set there either.
            EXPECT_TRUE(unset.isEmpty());
            EXPECT_NE(unpacker.getErrorMessage().find("Errors"), std::string::npos) << unpacker.getErrorMessage();
        }
    }
}

// A disk, or its table of files, that fills while the archiver writes: the
// error says so in plain words instead of the archiver's count of failures.
TEST_F(ZipperReal, ADiskThatFillsDuringTheUnpackSaysSoPlainly)
{
    const QString work = TestEnv::freshDir("full");
    // 3 MiB of random bytes meet a disk of 1 MiB, so the space runs out in the middle of a single
    // file.
    writeFile(work + "/big/Cam01.png", randomBytes(3 << 20));
    // 100 files of 100 bytes come to about 10 KB, far below the 16 MiB of the second disk, so only
    // its 40 inodes can run out.
    for (int i = 0; i < 100; ++i)
        writeFile(work + QStringLiteral("/many/Cam01_%1.png").arg(i), randomBytes(100));
    ASSERT_TRUE(Zipper(work + "/big.7z", work + "/big/*").compress());
    ASSERT_TRUE(Zipper(work + "/many.7z", work + "/many/*").compress());

    const struct
    {
        const char* name;
        qint64 bytes;
        qint64 inodes;
        const char* archive;
        std::string error;
    } cases[] = {
        { "no space", 1 << 20, 0, "big.7z", "磁盘空间不足: 磁盘已满, 解压未能完成" },
        { "no inode", 16 << 20, 40, "many.7z", "磁盘空间不足: 磁盘上的文件数已达上限, 解压未能完成" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk for each case; it is declared before the runner and so outlives it.
        SmallDisk disk(c.bytes, c.inodes);
        if (!disk.mounted)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        Zipper unpacker(work + "/" + c.archive, disk.folder + "/out");
        EXPECT_FALSE(unpacker.uncompress());
        EXPECT_EQ(unpacker.getErrorMessage(), c.error);
    }
}

// The archiver's own words decide whether an unpacking it did not call
// "Everything is Ok" is done all the same: only when each failure it names is
// a file's mode it could not set, and its summary counts exactly those.
TEST(Zipper, AnUnpackWhoseOnlyFailuresAreModesNotSetIsDone)
{
    const QByteArray modeA = "ERROR: Cannot set file attribute : errno=1 : Operation not permitted : out/a.png\n";
    const QByteArray modeB = "ERROR: Cannot set file attribute : errno=1 : Operation not permitted : out/b b.png\n";
    // Builds the archiver's standard output for a failed unpacking, with the count of failures in
    // both places where it is printed. There is no "Everything is Ok", so the verdict hangs on how
    // the count compares with the failures named on standard error.
    const auto summary = [](int failures) {
        return QByteArray("Extracting archive: a.7z\n--\nPath = a.7z\nType = 7z\n\n  0%\b\b\b\b    \b\b\b\b\n")
            + "Sub items Errors: " + QByteArray::number(failures) + "\n\nArchives with Errors: 1\n\n"
            + "Sub items Errors: " + QByteArray::number(failures) + "\n";
    };
    // One transcript for each channel. With two modes named and a count of 2 the unpacking is
    // done. With one named and a count of 2, one failure is unexplained; with two named and a
    // count of 1, the two accounts disagree, so both fail. The same refusal with errno 13 does not
    // qualify. A file name with a newline leaves the stray line "b.png", which names no mode, and
    // the run counts as failed.
    const struct
    {
        const char* name;
        QByteArray out;
        QByteArray err;
        bool ok;
    } cases[] = {
        { "one mode not set", summary(1), modeA, true },
        { "two modes not set", summary(2), modeA + modeB, true },
        { "a mode and a data error", summary(2), modeA + "ERROR: CRC Failed : b.png\n", false },
        { "a mode and a full disk", summary(2), modeA + "ERROR: errno=28 : No space left on device : out/b.png\n",
            false },
        { "the summary counts more failures", summary(2), modeA, false },
        { "the summary counts fewer failures", summary(1), modeA + modeB, false },
        { "no mode named", summary(1), "", false },
        { "another reason for the mode", summary(1),
            "ERROR: Cannot set file attribute : errno=13 : Permission denied : out/a.png\n", false },
        { "the archive itself in error", "ERRORS:\nUnexpected end of archive\n" + summary(1), modeA, false },
        { "the archive with warnings", summary(1) + "Archives with Warnings: 1\n", modeA, false },
        { "a name that breaks the line", summary(1),
            "ERROR: Cannot set file attribute : errno=1 : Operation not permitted : out/a\nb.png\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are kept in files and printed by cat, so their backspaces, newlines and blanks
        // need no quoting for the shell.
        const QString dir = appDirWithScript("7z/vtl_7z", "d=$(dirname \"$0\")\ncat \"$d/out\"\ncat \"$d/err\" >&2");
        writeFile(dir + "/7z/out", c.out);
        writeFile(dir + "/7z/err", c.err);
        LogCapture log;
        Zipper unpacker("a.7z", "out");
        EXPECT_EQ(unpacker.uncompress(), c.ok) << unpacker.getErrorMessage();
        EXPECT_EQ(unpacker.getErrorMessage().empty(), c.ok) << unpacker.getErrorMessage();
        // One line for each unpacking accepted this way, even when two modes are named, and none
        // for a failure. It is counted before the packer runs, so nothing logged by that run is
        // included.
        EXPECT_EQ(log.lines().filter("压缩程序未能设置文件属性, 文件已完整解压: ERROR: Cannot set").size(), c.ok ? 1 : 0);
        // Packing never counts them as done.
        Zipper packer("a.7z", "out");
        // The same script answers the packer. The cases accepted above have to fail here, since
        // without the line of success a packing is not done.
        EXPECT_FALSE(packer.compress());
    }
}
