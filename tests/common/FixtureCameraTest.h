#pragma once

#include "CameraBackend.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

// A test on the fixture camera back-end in a fresh folder `parent` that holds the settings; skipped
// where the back-end is not loaded. A subclass's SetUp calls this one first and returns when it skipped.
class FixtureCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!cameraBackendLoaded())
            GTEST_SKIP() << "needs the camera back-end";
        parent = makeTempDir();
        isolateSettings(parent);
    }
    void TearDown() override
    {
        if (!parent.isEmpty())
            QDir(parent).removeRecursively();
    }

    QString parent;
};
