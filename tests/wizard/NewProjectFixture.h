#pragma once

#include "tests/common/FixtureCameraTest.h"
#include "ui/wizard/GeneratedCalibration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

// A new project's surroundings: `parent` as the working folder, a camera catalogue of its own that knows
// "acA1920-40um" at 1920 × 1080, and one scripted camera "acA1920-40um S/N: 4711". A subclass's SetUp
// calls this one first and returns when it skipped or failed.
class NewProjectFixture : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        if (IsSkipped())
            return;
        previousFolder = QDir::currentPath();
        QDir::setCurrent(parent);
        const QString catalogue = QDir(parent).filePath(QStringLiteral("CameraTypes"));
        QDir().mkpath(catalogue);
        QFile type(catalogue + QStringLiteral("/acA1920-40um.xml"));
        ASSERT_TRUE(type.open(QIODevice::WriteOnly));
        type.write(
            "<?xml version=\"1.0\"?>\n<camera>\n <default>\n  <width>1920</width>\n  <height>1080</height>\n"
            "  <type>2</type>\n  <subtype>3</subtype>\n  <mode>0</mode>\n </default>\n <parameter>\n"
            "  <dxp>0.00586</dxp>\n  <dyp>0.00586</dyp>\n  <delay>200</delay>\n"
            "  <manufactor>Basler</manufactor>\n </parameter>\n</camera>\n");
        type.close();
        previousCatalogue = GeneratedCalibration::setCatalogueFolder(catalogue);
        scriptDevices({ { "sorel-fixture-0", QStringLiteral("acA1920-40um S/N: 4711") } });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            GeneratedCalibration::setCatalogueFolder(previousCatalogue);
            scriptDevices({});
            QDir::setCurrent(previousFolder);
        }
        FixtureCameraTest::TearDown();
    }

    QString previousFolder;
    QString previousCatalogue;
};
