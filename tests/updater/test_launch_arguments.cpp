/*
 * Checks two sets of rules in this process, without starting the launcher: how an argument list
 * decides elevation and restart, and which package paths stay inside a folder. Each test walks a
 * table of inputs and expected answers.
 */
#include "launch_arguments.h"
#include "staged_tree.h"

#include <gtest/gtest.h>

namespace {

struct HopCase
{
    QStringList arguments;
    bool elevated;
    bool restart;
    // Left empty in rows that are already elevated, where it is not compared.
    QStringList elevatedArguments; // what the first copy hands over
};

} // namespace

// The position of a word counts as well as its spelling: "runas" must come directly after the
// program path, and "restart" must be the last argument.
TEST(LaunchArguments, HopAndRestartFollowTheArgumentTable)
{
    const HopCase cases[] = {
        { { "Vantrel" }, false, false, { "runas", "Vantrel" } },
        { { "Vantrel", "restart" }, false, true, { "runas", "Vantrel", "restart" } },
        // The elevated copies of the two rows above.
        { { "/opt/v/Vantrel", "runas", "Vantrel" }, true, false, {} },
        { { "/opt/v/Vantrel", "runas", "Vantrel", "restart" }, true, true, {} },
        { { "Vantrel", "Restart" }, false, false, { "runas", "Vantrel", "Restart" } },
        { { "/opt/v/Vantrel", "runas", "Vantrel", "restart", "x" }, true, false, {} },
        // Only an exact "runas" counts: another letter case elevates once more.
        { { "/opt/v/Vantrel", "RUNAS", "restart" }, false, true, { "runas", "/opt/v/Vantrel", "RUNAS", "restart" } },
        { { "/opt/v/Vantrel", "restart", "runas" }, false, false, { "runas", "/opt/v/Vantrel", "restart", "runas" } },
        // Blanks stay inside their argument.
        { { "/opt/my apps/Vantrel", "restart" }, false, true, { "runas", "/opt/my apps/Vantrel", "restart" } },
    };
    for (const HopCase& c : cases) {
        // Joined with "|" so that a blank inside an argument can be told from a gap between two.
        SCOPED_TRACE(c.arguments.join('|').toStdString());
        EXPECT_EQ(LaunchArguments::isElevated(c.arguments), c.elevated);
        EXPECT_EQ(LaunchArguments::isRestart(c.arguments), c.restart);
        if (!c.elevated) {
            EXPECT_EQ(LaunchArguments::elevatedArguments(c.arguments), c.elevatedArguments);
        }
    }
    EXPECT_EQ(LaunchArguments::clientArguments(false), QStringList { "runas" });
    EXPECT_EQ(LaunchArguments::clientArguments(true), (QStringList { "runas", "restart" }));
}

// What counts is where the path ends up: "sub/../b.txt" comes back to "b.txt" and passes, while
// "sub/../../a" ends one level above. Backslashes and drive letters are refused here too, though
// Linux takes them as plain characters. "..a" is an ordinary name.
TEST(StagedTree, OnlyPathsThatStayInsideTheFolderAreAccepted)
{
    const struct
    {
        const char* path;
        bool inside;
    } cases[] = {
        { "a.txt", true },
        { "sub/b.txt", true },
        { "sub/../b.txt", true },
        { ".hidden", true },
        { "..", false },
        { "../a.txt", false },
        { "sub/../../a", false },
        { "/etc/passwd", false },
        { "..\\a.txt", false },
        { "C:/x.txt", false },
        { "c:x.txt", false },
        { "", false },
        { "sub/./../..", false },
        { "..a/b", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StagedTree::staysInside(c.path), c.inside) << c.path;
}
