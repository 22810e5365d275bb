#include "core/output/CommandFile.h"
#include "core/output/OscSingleProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A script whose path holds shell syntax: run as a program, the path is only a name.
QString writeScript(const QString& folder, const QString& name, const QString& marker)
{
    const QString path = folder + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The script's only effect is the marker file, named by its full path, so it proves the run
    // from any working folder.
    file.write(QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(marker).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(CommandFile, RunsTheFileWithoutAShellAndTheShutterMessageFollows)
{
    const QString folder = makeTempDir();
    const QString marker = folder + "/ran";
    const QString injected = folder + "/injected";
    const QString script = writeScript(folder, QStringLiteral("open;touch injected"), marker);
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    {
        OscSingleProjector output(
            "127.0.0.1", standIn.oscPort, 1, 1920, 1080, false, standIn.binaryPort, standIn.tcpPort);
        ASSERT_TRUE(output.connect());
        output.setActivateCommand(script);
        // No such file exists, yet "/shutterClose" is still expected below.
        output.setDeactivateCommand(folder + "/missing");
        const QString previous = QDir::currentPath();
        // A shell would split the script's name at the semicolon and run "touch injected" in the
        // current folder, which is where the test looks for that file.
        QDir::setCurrent(folder);
        output.activateProjector();
        output.deactivateProjector();
        QDir::setCurrent(previous);
    }
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(injected));
    ASSERT_TRUE(standIn.fence("osc"));
    const QJsonArray got = standIn.entries("osc");
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.at(0).toObject().value("address").toString(), QStringLiteral("/shutterOpen"));
    EXPECT_EQ(got.at(1).toObject().value("address").toString(), QStringLiteral("/shutterClose"));
    QDir(folder).removeRecursively();
}

} // namespace
