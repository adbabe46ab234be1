/*
 * Tests the sealing of data with a key kept in a file under the data root. Each test seals
 * something first, which also makes sure the key file exists, and then opens the result, alters it
 * or inspects the file. The root comes from VTL_DATA_DIR, so the last test moves between roots by
 * changing that variable.
 */
#include "platform/data_protection.h"

#include "test_env.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(DataProtection, SealedDataOpensAgainAndNeverShowsThePlainText)
{
    // Empty input must seal and open too; the others cover one byte, multi-byte UTF-8 and a long
    // run of equal bytes.
    const QByteArray samples[]
        = { QByteArray(), QByteArray("p"), QByteArray("密码 with 'quotes' and %"), QByteArray(5000, '\x01') };
    for (const QByteArray& plain : samples) {
        QByteArray sealed;
        ASSERT_TRUE(DataProtection::protect(plain, sealed));
        EXPECT_TRUE(DataProtection::isSealed(sealed));
        // Short texts may turn up among random bytes by chance.
        if (plain.size() >= 8) {
            EXPECT_FALSE(sealed.contains(plain));
        }
        QByteArray opened;
        ASSERT_TRUE(DataProtection::unprotect(sealed, opened));
        EXPECT_EQ(opened, plain);
    }
    QByteArray first;
    QByteArray second;
    DataProtection::protect("same", first);
    DataProtection::protect("same", second);
    EXPECT_NE(first, second) << "each seal takes a fresh nonce";
}

TEST(DataProtection, TheKeyFileIsReadableByTheUserOnly)
{
    QByteArray sealed;
    ASSERT_TRUE(DataProtection::protect("x", sealed));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(DataProtection::keyFilePath()).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_size, 32);
    EXPECT_TRUE(DataProtection::keyFilePath().startsWith(TestEnv::sandbox()));
}

TEST(DataProtection, AlteredOrForeignDataDoesNotOpen)
{
    QByteArray sealed;
    ASSERT_TRUE(DataProtection::protect("secret", sealed));
    QByteArray opened = "untouched";
    // One flipped bit in the first byte, the eighth or the last must each be enough to fail.
    for (int index : { 0, 7, int(sealed.size()) - 1 }) {
        QByteArray altered = sealed;
        altered[index] = char(altered.at(index) ^ 0x01);
        EXPECT_FALSE(DataProtection::unprotect(altered, opened)) << index;
    }
    EXPECT_FALSE(DataProtection::unprotect("plain text from before", opened));
    EXPECT_FALSE(DataProtection::unprotect(sealed.left(20), opened));
    // A failed unprotect() leaves its output as it was, through all five attempts.
    EXPECT_EQ(opened, "untouched");
}

TEST(DataProtection, AKeyFileOthersCanReadIsRefused)
{
    const QString dataRoot = qEnvironmentVariable("VTL_DATA_DIR");
    const QString openedUp = TestEnv::freshDir("open_key");
    TestEnv::setEnv("VTL_DATA_DIR", openedUp);
    QByteArray sealed;
    ASSERT_TRUE(DataProtection::protect("x", sealed));
    // Turns 0600 into 0604: one read bit for others is enough for refusal.
    QFile::setPermissions(DataProtection::keyFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Another root in between, so that the key is read from the file again.
    TestEnv::setEnv("VTL_DATA_DIR", TestEnv::freshDir("other"));
    QByteArray other;
    ASSERT_TRUE(DataProtection::protect("y", other));

    TestEnv::setEnv("VTL_DATA_DIR", openedUp);
    QByteArray opened;
    EXPECT_FALSE(DataProtection::unprotect(sealed, opened));
    // Sealing is refused as well, rather than going on with the exposed key.
    EXPECT_FALSE(DataProtection::protect("z", other));
    // The variable belongs to the whole process, so later tests would otherwise meet the refused
    // key.
    TestEnv::setEnv("VTL_DATA_DIR", dataRoot);
}
