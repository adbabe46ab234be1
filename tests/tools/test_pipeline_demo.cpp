// pipeline_demo as scripts/run.sh runs it, against the stack in this test's
// process: it ends with the result unpacked, and only after the unpacking's
// work folder, with the files the result replaced, is gone.
#include "pipeline_stack.h"
#include "settings.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Many files to replace, so that their removal after "已下载" takes a while.
constexpr int kReplacedFiles = 2000;

} // namespace

TEST(PipelineDemo, EndsOnceTheFilesTheResultReplacedAreRemoved)
{
    const QString appDir = TestEnv::freshDir("app");
    TestEnv::useAppDir(appDir);
    ASSERT_TRUE(QFile::link(TestEnv::binDir() + "/max_plugin_standin", appDir + "/max_plugin_standin"));
    PipelineStack stack;
    QString error;
    ASSERT_TRUE(stack.start(error, [](render_standin::StandinConfig& config) {
        config.extraResultFiles = kReplacedFiles;
        config.extraResultBytes = 64;
    })) << error.toStdString();

    // The result goes into the save folder itself, over an earlier one.
    Settings::instance()->setAutoCreateResultDir(false);
    const QString saveDir = TestEnv::freshDir("results");
    for (int i = 1; i <= kReplacedFiles; ++i)
        TestFiles::writeFile(QStringLiteral("%1/extra_%2.bin").arg(saveDir).arg(i), "an earlier result");
    const QString scene = TestEnv::freshDir("scene");
    TestFiles::writeFile(scene + "/room.max", TestFiles::randomBytes(30000));

    QProcess demo;
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(TestEnv::binDir() + "/pipeline_demo",
        { "--scene", scene, "--max-name", "room.max", "--camera", "Cam01", "--save-dir", saveDir, "--timeout", "150" });
    ASSERT_TRUE(TestEnv::waitUntil([&demo] { return demo.state() == QProcess::NotRunning; }, std::chrono::minutes(3)));
    const QByteArray output = demo.readAll();
    ASSERT_EQ(demo.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[done] 渲染结果已解压到结果目录")) << output.constData();

    // The new files, and nothing hidden beside them.
    const QStringList entries = QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(entries.size(), kReplacedFiles + 1) << entries.filter(QRegularExpression("^\\.")).join(' ').toStdString();
    EXPECT_TRUE(entries.contains("Cam01.png"));
    EXPECT_TRUE(entries.filter(QRegularExpression("^\\.")).isEmpty());
    EXPECT_NE(TestFiles::readFile(saveDir + "/extra_1.bin"), "an earlier result");
}
