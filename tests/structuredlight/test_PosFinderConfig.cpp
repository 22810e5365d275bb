/*
 * Writes the search settings into an open XML element and reads them back, checking key order,
 * escaping and defaults. Writing adds keys to the current element and leaves the child already
 * there in place; reading sets a field even when its key is absent, so old values do not linger.
 */
#include "core/structuredlight/PosFinderConfig.h"

#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

TEST(PosFinderConfig, WritesItsKeysInOrderIntoTheCurrentElement)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    ASSERT_TRUE(settings.pushGroup(QStringLiteral("PosFinder")));
    settings.setValue(QStringLiteral("MarkerControl"), QStringLiteral("kept"));
    PosFinderConfig config;
    config.threshold = 77;
    config.findLEDMarker = true;
    // Angle brackets have to be escaped in the file; Python must read the same text back.
    config.markerAlgorithm = QStringLiteral("a<b>.alx");
    config.writeToXML(settings);
    settings.popTag();
    const QString dir = makeTempDir();
    const QString file = QDir(dir).filePath(QStringLiteral("p.xml"));
    ASSERT_TRUE(settings.saveFile(file, false));

    int code = 0;
    QString errors;
    const QString out
        = runPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                   "p = ET.parse(sys.argv[1]).getroot().find('PosFinder')\n"
                                   "print(' '.join(c.tag + '=' + (c.text or '') for c in p))\n"),
            { file }, &code, &errors);
    // Removed here because the skip and the fatal check below both leave the test early.
    QDir(dir).removeRecursively();
    if (code == -1)
        GTEST_SKIP() << "python3 not available";
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(),
        QStringLiteral("MarkerControl=kept OptimizeCamera=0 thresh=77 markerAlgorithm=a<b>.alx "
                       "findCodeMarker=0 findLEDMarker=1 findLaserMarker=0"));
}

TEST(PosFinderConfig, ReadsDefaultsAndAnyNonZeroAsTrue)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    PosFinderConfig config;
    config.threshold = 5;
    config.optimizeCamera = true;
    config.markerAlgorithm.clear();
    // The document holds none of the keys yet, so the values set above give way to the defaults:
    // threshold 5 becomes 64 and the cleared algorithm gets its name again.
    EXPECT_TRUE(config.readFromXML(settings));
    EXPECT_EQ(config.threshold, 64);
    EXPECT_FALSE(config.optimizeCamera);
    EXPECT_EQ(config.markerAlgorithm, QStringLiteral("alg_marker_white01.alx"));

    settings.setValue(QStringLiteral("OptimizeCamera"), QStringLiteral("2"));
    settings.setValue(QStringLiteral("findLaserMarker"), QStringLiteral("-1"));
    settings.setValue(QStringLiteral("findCodeMarker"), QStringLiteral("0"));
    settings.setValue(QStringLiteral("thresh"), QStringLiteral("12"));
    config.readFromXML(settings);
    EXPECT_TRUE(config.optimizeCamera);
    EXPECT_TRUE(config.findLaserMarker);
    EXPECT_FALSE(config.findCodeMarker);
    // This key was not written, so the default false applies.
    EXPECT_FALSE(config.findLEDMarker);
    EXPECT_EQ(config.threshold, 12);
}
