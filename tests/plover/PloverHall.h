#pragma once

#include "apps/plover/widgets/MainwindowPlover.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A hall project of 1920 x 1080 channels written by the main program's project class, then opened in
// the 2D window the way a user opens it; every output the window's project builds is recorded.
class PloverHallTest : public HallProjectTest
{
protected:
    // Call through ASSERT_NO_FATAL_FAILURE. `prepare` changes the main program's project before it is saved.
    void openHall(int channels, const std::function<void(SorelProjectKestrel&)>& prepare = {})
    {
        ASSERT_NO_FATAL_FAILURE(createHall(channels));
        project->autoUniformity = false;
        if (prepare)
            prepare(*project);
        projectFile = QDir(folder).filePath(QString::fromLatin1(SorelProjectBase::kProjectFileName));
        ASSERT_TRUE(project->save(projectFile));
        // One connection to the database at a time.
        project.reset();
        window = std::make_unique<MainwindowPlover>();
        ASSERT_TRUE(window->loadProject(projectFile));
        ASSERT_TRUE(window->isProjectLoaded());
    }

    void TearDown() override
    {
        window.reset();
        HallProjectTest::TearDown();
    }

    // The window's widget, action or layout of that object name, found as a user's click would.
    template <typename T> T* child(const char* name) { return formChild<T>(*window, name); }

    std::unique_ptr<MainwindowPlover> window;
    QString projectFile;
};
