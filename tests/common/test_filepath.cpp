#include "filepath.h"
#include "test_env.h"

#include <gtest/gtest.h>

struct JoinCase
{
    std::initializer_list<QString> parts;
    QString expected;
};

TEST(FilepathJoin, FollowsTheSlashRules)
{
    const JoinCase cases[] = {
        {{"C:\\data\\", "scenes", "a.max"}, "C:/data/scenes/a.max"},
        {{"/tmp/", "/x/", "y"}, "/tmp/x/y"},
        {{"C:/data"}, "C:/data/"},
        {{"a", "", "c"}, "a/c"},
        {{"a", "b", ""}, "a/b/"},
        {{"", "b"}, "/b"},
        {{"C:\\a\\", "b"}, "C:/a/b"},
        {{"a", "//b"}, "a//b"},
        {{"a"}, "a/"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filepath::join(c.parts), c.expected) << c.expected.toStdString();
}
