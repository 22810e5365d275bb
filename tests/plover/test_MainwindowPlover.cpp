#include "apps/plover/widgets/MainwindowPlover.h"
#include "tests/common/TestUtil.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class MainwindowPloverShell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString folder;
};

} // namespace

TEST_F(MainwindowPloverShell, StartsWithNoProject)
{
    MainwindowPlover window;
    EXPECT_FALSE(window.isProjectLoaded());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Plover  DEMO 6.0.1 alpha - No Project"));
}
