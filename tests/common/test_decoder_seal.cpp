#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// What the probe prints after its tries, sealed or not.
QStringList probe(const QString& folder, const QStringList& extra)
{
    for (const char* name : { "kept", "victim", "moved" }) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept as it was");
    }
    QProcess process;
    process.start(QStringLiteral(VTL_TEST_BIN_DIR) + "/sealed_probe", QStringList { folder } + extra);
    EXPECT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Once sealed, the decoder opens, truncates, creates, removes and renames no
// file, reaches no socket, starts no process or program and signals nobody;
// its threads still run. Unsealed, the same probe does every one of them.
TEST(DecoderSeal, ASealedDecoderReachesNothingOutsideItself)
{
    const QString sealedDir = TestEnv::freshDir("sealed");
    EXPECT_EQ(probe(sealedDir, {}),
        (QStringList { "open refused", "truncate refused", "create refused", "unlink refused", "rename refused",
            "socket refused", "connect refused", "fork refused", "signal the parent refused", "thread done",
            "exec refused" }));
    QFile kept(sealedDir + "/kept");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept as it was");
    EXPECT_EQ(QDir(sealedDir).entryList(QDir::Files), (QStringList { "kept", "moved", "victim" }));

    const QStringList unsealed = probe(TestEnv::freshDir("unsealed"), { "unsealed" });
    for (const char* done : { "open done", "truncate done", "create done", "unlink done", "rename done",
             "socket done", "fork done", "signal the parent done" })
        EXPECT_TRUE(unsealed.contains(done)) << done;
    EXPECT_FALSE(unsealed.contains("exec refused")) << "exec ran /bin/true in its place";
}

} // namespace
