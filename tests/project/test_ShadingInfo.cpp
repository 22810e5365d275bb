#include "core/project/ShadingInfo.h"
#include "core/project/qtXmlSettings.h"

#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

qtXmlSettings documentWith(const QString& inner)
{
    qtXmlSettings doc;
    setDocument(doc,
        QStringLiteral("<project version=\"4.0\"><%1>%2</%1></project>")
            .arg(QStringLiteral("shadingInfo"), inner),
        QStringLiteral("shadingInfo"));
    return doc;
}

class ShadingInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString writeImage(int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(folder).filePath(QStringLiteral("clip%1x%2.png").arg(width).arg(height));
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QString folder;
};

} // namespace

TEST_F(ShadingInfoTest, MaskSizes)
{
    ShadingInfo record;
    const QImage fresh = record.getGlobalClippingCombined();
    ASSERT_EQ(fresh.size(), QSize(1000, 1000));
    EXPECT_EQ(fresh.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(fresh.pixel(999, 999), qRgba(255, 255, 255, 255));

    record.clipImage = writeImage(1920, 1080, Qt::white);
    EXPECT_EQ(record.getGlobalClippingCombined().size(), QSize(1920, 1080));
    record.sourceWidth = 2000;
    record.sourceHeight = 500;
    EXPECT_EQ(record.getGlobalClippingCombined().size(), QSize(2000, 1080));
    record.clipImage = QDir(folder).filePath(QStringLiteral("missing.png"));
    EXPECT_EQ(record.getGlobalClippingCombined().size(), QSize(2000, 500))
        << "an unloadable image changes nothing";
}

TEST_F(ShadingInfoTest, ClipImageAndShapesMultiplyTheMask)
{
    ShadingInfo record;
    record.clipImage = writeImage(50, 40, QColor(128, 64, 255));
    // A black shape over the left half of the shape space.
    record.clipData.addEditableRect(QRectF(0, 0, 500, 1000), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    const QImage mask = record.getGlobalClippingCombined(200, 100);
    ASSERT_EQ(mask.size(), QSize(200, 100));
    EXPECT_EQ(mask.pixel(150, 50), qRgba(128, 64, 255, 255)) << "white times the clip colour";
    EXPECT_EQ(mask.pixel(20, 50), qRgba(0, 0, 0, 255)) << "the shape clips, the image keeps it black";
}

TEST(ShadingInfo, ReadingDefaults)
{
    ShadingInfo record;
    qtXmlSettings noSource = documentWith(QString());
    record.readFromXML(noSource);
    EXPECT_EQ(record.sourceWidth, 1000);
    EXPECT_EQ(record.sourceHeight, 1000);
    EXPECT_EQ(record.type, 0);
    EXPECT_FALSE(record.linear);
    EXPECT_EQ(record.circular.start, 0.5f);
    EXPECT_EQ(record.rectangular.rightStart, 1.0f);

    qtXmlSettings emptySource = documentWith(QStringLiteral("<source/>"));
    record.readFromXML(emptySource);
    EXPECT_EQ(record.sourceWidth, 128);
    EXPECT_EQ(record.sourceHeight, 128);

    record.clipImage = QStringLiteral("old.png");
    qtXmlSettings noTypes
        = documentWith(QStringLiteral("<fadeout><type>1</type><linear>1</linear></fadeout>"));
    record.readFromXML(noTypes);
    EXPECT_EQ(record.type, 1);
    EXPECT_TRUE(record.linear);
    EXPECT_TRUE(record.clipImage.isEmpty()) << "a document without clipImage clears the path";
}

TEST_F(ShadingInfoTest, RoundTripKeepsBothFades)
{
    ShadingInfo record;
    record.type = 1;
    record.linear = true;
    record.circular.start = 0.25f;
    record.circular.stopValue = 0.5;
    record.rectangular.leftStop = 0.1f;
    record.rectangular.smoothCorners = false;
    record.clipImage = QStringLiteral("masks/clip.png");
    record.clipData.addEditableRect(QRectF(1, 2, 3, 4), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    record.sourceWidth = 1920;
    record.sourceHeight = 1200;

    qtXmlSettings doc;
    doc.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    doc.pushGroup(QStringLiteral("shadingInfo"));
    record.writeToXML(doc);
    record.writeToXML(doc);
    doc.popTag();
    const QString file = QDir(folder).filePath(QStringLiteral("s.hvlconfig"));
    ASSERT_TRUE(doc.saveFile(file, true));
    qtXmlSettings back;
    ASSERT_TRUE(back.loadFile(file, true));
    ASSERT_TRUE(back.pushTag(QStringLiteral("shadingInfo")));
    EXPECT_EQ(back.getNumTags(QStringLiteral("fadeout")), 1);

    ShadingInfo read;
    read.readFromXML(back);
    EXPECT_EQ(read.type, 1);
    EXPECT_TRUE(read.linear);
    EXPECT_EQ(read.circular.start, 0.25f);
    EXPECT_EQ(read.circular.stopValue, 0.5);
    EXPECT_EQ(read.rectangular.leftStop, 0.1f);
    EXPECT_FALSE(read.rectangular.smoothCorners);
    EXPECT_EQ(read.clipImage, QStringLiteral("masks/clip.png"));
    EXPECT_EQ(read.clipData.items().size(), 1);
    EXPECT_EQ(read.sourceWidth, 1920);
    EXPECT_EQ(read.sourceHeight, 1200);
}

// A project file from elsewhere must not size the clip mask beyond what the shading editor offers
// (2 to 16000 per side): 23000 x 23000 would take 2 GB.
TEST(ShadingInfo, ReadSourceSizeOutsideTheEditorsRangeGivesTheDefault)
{
    struct Case
    {
        const char* key;
        const char* text;
        int expected;
        bool warns;
    };
    const Case cases[] = {
        { "width", "23000", 128, true },
        { "height", "23000", 128, true },
        { "width", "16001", 128, true },
        { "height", "16384", 128, true },
        { "width", "1", 128, true },
        { "height", "0", 128, true },
        { "width", "-1920", 128, true },
        { "width", "2147483647", 128, true },
        { "height", "1e12", 128, true },
        { "width", "nan", 128, true },
        { "height", "abc", 128, true },
        { "width", "2", 2, false },
        { "width", "16000", 16000, false },
        { "height", "2", 2, false },
        { "height", "16000", 16000, false },
        { "width", "1920", 1920, false },
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        const QString text = QString::fromLatin1(c.text);
        SCOPED_TRACE((key + " = " + text).toStdString());
        const bool width = key == QLatin1String("width");
        qtXmlSettings doc
            = documentWith(QStringLiteral("<source><%1>%2</%1><%3>600</%3></source>")
                               .arg(key, text, width ? QStringLiteral("height") : QStringLiteral("width")));
        ShadingInfo record;
        MessageCatcher catcher;
        record.readFromXML(doc);
        EXPECT_EQ(width ? record.sourceWidth : record.sourceHeight, c.expected);
        EXPECT_EQ(width ? record.sourceHeight : record.sourceWidth, 600);
        const QString named = QStringLiteral("%1 \"%2\"").arg(key, text);
        EXPECT_EQ(catcher.count(named), c.warns ? 1 : 0) << catcher.messages().join('\n').toStdString();
        EXPECT_EQ(catcher.contains("sorel.project", named), c.warns);
        EXPECT_EQ(int(catcher.caught().size()), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_EQ(catcher.caught()[0].text,
                QStringLiteral("ShadingInfo: %1 is outside 2..16000; using 128").arg(named));
            EXPECT_EQ(record.getGlobalClippingCombined().size(), width ? QSize(128, 600) : QSize(600, 128));
        }
    }
}
