#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A project folder "hall" in a fresh folder with settings of its own: a plain-XML project file
// "config.xml" of three projectors (0 with paddings 3, 4, 5, 6; 1 without "Control-AlgParam"; 2 with
// it but without paddings), an empty project camera database, and dot masks of several names. Beside
// it a camera database "cams.dbz" with a pinhole calibration of "7031" (lens "0", type "acA1920-40um"),
// an omnidirectional one of "5555" (lens "1", type "fish") and nothing for "9999".
class TarvikFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The project file's text with `kestrelSystem` as the content of "Kestrel:System" and `extra`
    // appended to "Kestrel".
    void writeProjectFile(const QString& kestrelSystem = QStringLiteral("<CAM_DB>camera.dbz</CAM_DB>"),
        const QString& extra = QString());

    static const QStringList kMaskNames; // all written into "mask"
    static const QStringList kCopiedMasks; // the ones a conversion copies

    QString parent;
    QString folder; // the project folder
    QString projectFile; // folder/config.xml
    QString sourceDatabase; // parent/cams.dbz
    QString targetDatabase; // folder/camera/camera.dbz
};

// The file as bytes; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
