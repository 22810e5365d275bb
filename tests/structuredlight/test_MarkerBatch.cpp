/*
 * Checks that a configured command is started as one program path, without splitting at blanks or
 * interpreting shell characters. A small script leaves a file behind when it runs, and the
 * presence or absence of that file tells what was executed.
 */
#include "core/structuredlight/MarkerBatch.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// The script creates the marker file when run. It is closed before use, because Linux refuses to
// execute a file that is still open for writing.
void writeScript(const QString& path, const QString& marker)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

TEST(MarkerBatch, RunsTheWholeSettingAsOneProgramWithoutAShell)
{
    const QString dir = makeTempDir();
    // Blanks in both the folder and the script name make a split command fail, as it would look
    // for a program ending in "with".
    QDir(dir).mkpath(QStringLiteral("with blanks"));
    const QString ran = QDir(dir).filePath(QStringLiteral("ran"));
    const QString script = QDir(dir).filePath(QStringLiteral("with blanks/on script.sh"));
    writeScript(script, ran);

    MarkerBatch batch;
    batch.duration = 0;
    batch.onCommand = script;
    EXPECT_TRUE(batch.switchOn());
    EXPECT_TRUE(QFile::exists(ran));
    // Removed so that the check after the loop shows whether any later setting ran the script
    // again.
    QFile::remove(ran);

    // Shell syntax names no program, so nothing runs.
    const QString injected = QDir(dir).filePath(QStringLiteral("injected"));
    // The fourth setting would work if split at blanks, and the last if its quotes were stripped;
    // taken whole, neither names an existing file.
    for (const QString& setting : { QStringLiteral("$(touch %1)").arg(injected),
             QStringLiteral("`touch %1`").arg(injected), QStringLiteral("true; touch %1").arg(injected),
             QStringLiteral("touch %1").arg(injected), QStringLiteral("\"%1\"").arg(script) }) {
        MessageCatcher catcher;
        batch.offCommand = setting;
        EXPECT_FALSE(batch.switchOff()) << setting.toStdString();
        EXPECT_TRUE(catcher.contains(QStringLiteral("cannot be started"))) << setting.toStdString();
    }
    EXPECT_FALSE(QFile::exists(injected));
    EXPECT_FALSE(QFile::exists(ran));

    // An empty setting gives false as well, even though this batch switched on before.
    batch.onCommand.clear();
    EXPECT_FALSE(batch.switchOn());
    QDir(dir).removeRecursively();
}
