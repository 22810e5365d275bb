#include "core/geometry/FrustumGenerator3D.h"
#include "core/project/qtXmlSettings.h"

#include <QDomElement>
#include <gtest/gtest.h>

namespace {

QString text(const qtXmlSettings& settings, const char* name)
{
    QDomElement element;
    settings.readTag(QLatin1String(name), element);
    return element.text();
}

TEST(FrustumGenerator3D, SettingsDefaultsAndRoundTrip)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    settings.writeTag(QStringLiteral("frustumGeneration3d"), QString(), -1);
    ASSERT_TRUE(settings.pushTag(QStringLiteral("frustumGeneration3d")));

    FrustumGenerator3D read;
    read.lockOrientation = true;
    read.orientationType = 7;
    read.rollType = 0;
    read.symmetricFrustum = true;
    read.actualPoints = true;
    read.round = false;
    read.readFromXML(settings);
    const FrustumGenerator3D constructed;
    const FrustumGenerator3D* both[] = { &read, &constructed };
    for (const FrustumGenerator3D* g : both) {
        EXPECT_FALSE(g->lockOrientation);
        EXPECT_EQ(g->orientationType, 1);
        EXPECT_EQ(g->rollType, 1);
        EXPECT_FALSE(g->symmetricFrustum);
        EXPECT_FALSE(g->actualPoints);
        EXPECT_TRUE(g->round);
    }

    FrustumGenerator3D written;
    written.lockOrientation = true;
    written.orientationType = 0;
    written.rollType = 2;
    written.symmetricFrustum = true;
    written.actualPoints = true;
    written.round = false;
    written.writeToXML(settings);
    written.writeToXML(settings); // writing again overwrites, it does not append
    EXPECT_EQ(settings.getNumTags(QStringLiteral("round")), 1);
    EXPECT_EQ(text(settings, "lockOrientation"), QStringLiteral("1"));
    EXPECT_EQ(text(settings, "orientationType"), QStringLiteral("0"));
    EXPECT_EQ(text(settings, "rollType"), QStringLiteral("2"));
    EXPECT_EQ(text(settings, "symmetricFrustum"), QStringLiteral("1"));
    EXPECT_EQ(text(settings, "actualPoints"), QStringLiteral("1"));
    EXPECT_EQ(text(settings, "round"), QStringLiteral("0"));

    FrustumGenerator3D back;
    back.readFromXML(settings);
    EXPECT_TRUE(back.lockOrientation);
    EXPECT_EQ(back.orientationType, 0);
    EXPECT_EQ(back.rollType, 2);
    EXPECT_TRUE(back.symmetricFrustum);
    EXPECT_TRUE(back.actualPoints);
    EXPECT_FALSE(back.round);
}

} // namespace
