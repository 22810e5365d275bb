#pragma once

#include "core/project/HvlChannel.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/ChannelHall.h"
#include "ui/channel/widgets/HvlChannelEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A main-program project of three 1920 x 1080 channels with the panel attached, shown.
class ChannelEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        project = makeChannelHall(parent, 3);
        ASSERT_TRUE(project);
        ASSERT_EQ(project->channels.size(), 3u);
        editor = std::make_unique<HvlChannelEditor>();
        editor->setProject(project.get());
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }
    void TearDown() override
    {
        editor.reset();
        project.reset();
        QDir(parent).removeRecursively();
    }

    template <typename T> T* child(const char* name) { return editor->findChild<T*>(QLatin1String(name)); }
    HvlChannel* channel(int i) { return project->channels.at(size_t(i)); }

    // Replaces what a field shows by the text and ends the edit with Return, as a user does.
    template <typename Field> void typeInto(const char* name, const QString& text)
    {
        Field* field = child<Field>(name);
        ASSERT_TRUE(field) << name;
        typeInto(field, text);
    }
    template <typename Field> static void typeInto(Field* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Clicks the button and hands the dialog it opens to `act` once that is the active modal window;
    // a dialog still open after ten seconds is cancelled, so that a fault cannot hang the run.
    // Whether `act` ran is returned.
    static bool withDialogOf(QPushButton* button, const std::function<void(QDialog&)>& act)
    {
        return withModalDialog([button] { QTest::mouseClick(button, Qt::LeftButton); }, act);
    }

    std::vector<std::vector<std::string>> storedRows(const std::string& sql)
    {
        RawDb raw(project->databasePath(), kTestDatabaseKey, false);
        return raw.rows(sql);
    }
    std::string storedType(int num)
    {
        RawDb raw(project->databasePath(), kTestDatabaseKey, false);
        return raw.value("SELECT type FROM projector WHERE num = " + std::to_string(num));
    }

    QString parent;
    std::unique_ptr<SorelProjectKestrel> project;
    std::unique_ptr<HvlChannelEditor> editor;
};
