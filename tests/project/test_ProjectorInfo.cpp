/*
 * Covers the settings record of one projector: its defaults, its XML form, its change signals and
 * the picture computed from its directional tweak grids. The XML tests write a record into a
 * store, or build a small document by hand, and read it into a record that is either fresh or
 * already filled. The signal test runs a table of setters through one common sequence. The picture
 * tests compare pixels with a Python script that repeats the calculation, and with values worked
 * out by hand.
 */
#include "core/project/ProjectorInfo.h"
#include "core/project/qtXmlSettings.h"
#include "ui/clipping/ClippingScene.h"

#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include <functional>

namespace {

// Relies on setResolution to size the value list, then overwrites each entry with the one value.
BrightAdjustGrid gridOf(int columns, int rows, double value)
{
    BrightAdjustGrid grid;
    grid.setResolution(columns, rows, false);
    std::fill(grid.fadeValues.begin(), grid.fadeValues.end(), value);
    return grid;
}

// Writes the record into element "projectorInfo" of a fresh document, through a compressed file, and
// returns the store positioned in that element of the reloaded document.
void writeAndReload(ProjectorInfo& record, qtXmlSettings& back)
{
    // The result comes back through a parameter because the fatal ASSERT macros can only be used
    // in functions returning void.
    qtXmlSettings doc;
    doc.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    doc.pushGroup(QStringLiteral("projectorInfo"));
    record.writeToXML(doc);
    // Leaves the group that pushGroup entered, so the store is back at its outer level before it
    // is saved.
    doc.popTag();
    const QString folder = makeTempDir();
    const QString file = QDir(folder).filePath(QStringLiteral("p.hvlconfig"));
    ASSERT_TRUE(doc.saveFile(file, true));
    ASSERT_TRUE(back.loadFile(file, true));
    // The folder can go already, since the reloaded document is held in memory by the store.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(back.pushTag(QStringLiteral("projectorInfo")));
}

qtXmlSettings documentWith(const QString& inner)
{
    qtXmlSettings doc;
    setDocument(doc,
        QStringLiteral("<project version=\"4.0\"><%1>%2</%1></project>")
            .arg(QStringLiteral("projectorInfo"), inner),
        QStringLiteral("projectorInfo"));
    return doc;
}

} // namespace

TEST(ProjectorInfo, NewRecordDefaults)
{
    ProjectorInfo record;
    // Takes the main grid and one channel from each of the three tweak families.
    for (const BrightAdjustGrid* grid :
        { &record.grid, &record.blcTweakR, &record.whiteTweakG, &record.directionalTweakB }) {
        EXPECT_EQ(grid->columns, 3);
        EXPECT_EQ(grid->rows, 3);
        EXPECT_EQ(grid->fadeValues, std::vector<double>(9, 1.0));
    }
    EXPECT_EQ(record.fadeout.left, 0.0);
    EXPECT_EQ(record.fadeout.right, 1.0);
    EXPECT_EQ(record.fadeout.top, 0.0);
    EXPECT_EQ(record.fadeout.bottom, 1.0);
    EXPECT_EQ(record.brightness, 1000.0);
    EXPECT_EQ(record.contrast, 1000.0);
    ASSERT_TRUE(record.getClipData());
    // As a QObject child of the record, the clip data is deleted together with it.
    EXPECT_EQ(record.getClipData()->parent(), &record);
    EXPECT_TRUE(record.getClipData()->items().isEmpty());
}

TEST(ProjectorInfo, RoundTripReproducesEveryField)
{
    // Values differ from the known defaults, where a default is shown above, so a field lost in
    // writing or reading would come back visibly wrong.
    ProjectorInfo record;
    record.blendGroup = 2;
    record.mappingIndex = 1;
    record.stereoType = 3;
    record.grid = gridOf(4, 2, 0.5);
    // Has more digits than the store keeps: six significant digits turn 1234.5678 into 1234.57.
    // The other numbers fit and return unchanged.
    record.brightness = 1234.5678;
    record.contrast = 2500;
    record.getClipData()->addEditableRect(QRectF(10, 20, 300, 400), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    record.fadeout.left = 0.125;
    record.fadeout.bottom = 0.75;
    record.activate = true;
    record.overlaps = { 1, 4 };
    record.touches = { { 1, -1, 0 }, { 4, 0, 1 } };
    record.chipOversizeOverride = true;
    record.chipOversizeTop = 0.01;
    record.chipOversizeBottom = 0.02;
    record.chipOversizeLeft = 0.03;
    record.chipOversizeRight = 0.04;
    // The changed grids all have different resolutions, 4 by 2, 2 by 2, 5 by 5 and 3 by 4, so
    // reading one in place of another cannot go unnoticed.
    record.blcTweakG = gridOf(2, 2, 0.25);
    record.whiteTweakB = gridOf(5, 5, 0.9);
    record.directionalTweakR = gridOf(3, 4, 0.1);

    qtXmlSettings back;
    writeAndReload(record, back);
    ProjectorInfo read;
    read.readFromXML(back);
    EXPECT_EQ(read.blendGroup, 2);
    EXPECT_EQ(read.mappingIndex, 1);
    EXPECT_EQ(read.stereoType, 3);
    EXPECT_TRUE(ProjectorInfo::sameGrid(read.grid, record.grid));
    EXPECT_DOUBLE_EQ(read.brightness, 1234.57) << "numbers pass through 6 significant digits";
    EXPECT_EQ(read.contrast, 2500.0);
    // Compares only the number of clip items, not their geometry.
    EXPECT_EQ(read.getClipData()->items().size(), 1);
    EXPECT_TRUE(ProjectorInfo::sameFadeout(read.fadeout, record.fadeout));
    EXPECT_TRUE(read.activate);
    EXPECT_EQ(read.overlaps, record.overlaps);
    EXPECT_EQ(read.touches, record.touches);
    EXPECT_TRUE(read.chipOversizeOverride);
    EXPECT_DOUBLE_EQ(read.chipOversizeTop, 0.01);
    EXPECT_DOUBLE_EQ(read.chipOversizeBottom, 0.02);
    EXPECT_DOUBLE_EQ(read.chipOversizeLeft, 0.03);
    EXPECT_DOUBLE_EQ(read.chipOversizeRight, 0.04);
    EXPECT_TRUE(ProjectorInfo::sameGrid(read.blcTweakG, record.blcTweakG));
    EXPECT_TRUE(ProjectorInfo::sameGrid(read.whiteTweakB, record.whiteTweakB));
    EXPECT_TRUE(ProjectorInfo::sameGrid(read.directionalTweakR, record.directionalTweakR));
    // This grid was never touched, so it must still be the default; a neighbour's values landing
    // here would show.
    EXPECT_TRUE(ProjectorInfo::sameGrid(read.blcTweakR, BrightAdjustGrid()));
}

TEST(ProjectorInfo, MissingElementsClearListsAndKeepGroups)
{
    // The record is filled first, because reading into a fresh one could not tell a value that was
    // kept from one that was reset.
    ProjectorInfo record;
    record.touches = { { 1, 1, 0 } };
    record.overlaps = { 3 };
    record.activate = true;
    record.grid = gridOf(2, 2, 0.5);
    record.fadeout.left = 0.2;
    record.chipOversizeOverride = true;
    record.chipOversizeLeft = 0.3;
    record.whiteTweakR = gridOf(2, 2, 0.7);
    record.getClipData()->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);

    qtXmlSettings doc = documentWith(QStringLiteral("<blendGroup>1</blendGroup>"));
    record.readFromXML(doc);
    // Absent lists are emptied and the two absent switches turn false, while the grids, the
    // fadeout and the clip items checked below keep what the record held before.
    EXPECT_TRUE(record.touches.empty());
    EXPECT_TRUE(record.overlaps.empty());
    EXPECT_FALSE(record.activate);
    EXPECT_FALSE(record.chipOversizeOverride);
    EXPECT_EQ(record.chipOversizeLeft, 0.3) << "without chipOversize the four values stay";
    EXPECT_TRUE(ProjectorInfo::sameGrid(record.grid, gridOf(2, 2, 0.5)));
    EXPECT_EQ(record.fadeout.left, 0.2);
    EXPECT_TRUE(ProjectorInfo::sameGrid(record.whiteTweakR, gridOf(2, 2, 0.7)));
    EXPECT_EQ(record.getClipData()->items().size(), 1);

    // Here the element exists but is empty, which differs from its absence: the values missing
    // inside it are read as 0, so the left one drops from 0.3 to 0.
    qtXmlSettings empty = documentWith(QStringLiteral("<chipOversize/>"));
    record.readFromXML(empty);
    EXPECT_FALSE(record.chipOversizeOverride);
    EXPECT_EQ(record.chipOversizeLeft, 0.0);
    EXPECT_EQ(record.chipOversizeRight, 0.0);
}

TEST(ProjectorInfo, RewrittenTouchesMatchTheList)
{
    ProjectorInfo record;
    // Three entries are written first, then one into the same document; two stale elements would
    // remain if the writer only overwrote entries by position.
    record.touches = { { 1, 1, 0 }, { 2, -1, 0 }, { 3, 0, 1 } };
    qtXmlSettings doc;
    doc.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    doc.pushGroup(QStringLiteral("projectorInfo"));
    record.writeToXML(doc);
    record.touches = { { 5, 0, -1 } };
    record.writeToXML(doc);
    ASSERT_TRUE(doc.pushTag(QStringLiteral("touches")));
    EXPECT_EQ(doc.getNumTags(QStringLiteral("touch")), 1);
    // Returns to the projectorInfo level; without this the next write would go inside the touches
    // element.
    doc.popTag();
    record.touches.clear();
    record.writeToXML(doc);
    // The push succeeding shows that the element is still there, and the count shows that it has
    // no entries.
    ASSERT_TRUE(doc.pushTag(QStringLiteral("touches")));
    EXPECT_EQ(doc.getNumTags(QStringLiteral("touch")), 0) << "an empty touches element stays";
    doc.popTag();
    EXPECT_EQ(doc.getNumTags(QStringLiteral("blendGroup")), 1) << "a second write replaces values in place";
}

TEST(ProjectorInfo, SettersAnnounceOnlyRealChanges)
{
    // One row of the table. The signal is kept as the text made by SIGNAL, so that signals with
    // different parameter types fit one field; the same function sets the value a new record
    // already has, and the changed function sets another.
    struct Case
    {
        const char* name;
        const char* signal;
        std::function<void(ProjectorInfo&)> same;
        std::function<void(ProjectorInfo&)> changed;
    };
    // The grid rows differ from the default in separate ways: one changes a single value at 3 by
    // 3, one keeps all values at 1 but goes to 4 by 4, and one changes all values at 3 by 3. A
    // comparison looking only at size or only at values would miss one of them.
    const Case cases[] = {
        { "blendGroup", SIGNAL(blendGroupChanged(int)), [](ProjectorInfo& r) { r.setBlendGroup(0); },
            [](ProjectorInfo& r) { r.setBlendGroup(2); } },
        { "mappingIndex", SIGNAL(mappingIndexChanged(int)), [](ProjectorInfo& r) { r.setMappingIndex(0); },
            [](ProjectorInfo& r) { r.setMappingIndex(1); } },
        { "brightness", SIGNAL(brightnessChanged(double)), [](ProjectorInfo& r) { r.setBrightness(1000); },
            [](ProjectorInfo& r) { r.setBrightness(800); } },
        { "grid", SIGNAL(gridChanged(BrightAdjustGrid)),
            [](ProjectorInfo& r) { r.setGrid(BrightAdjustGrid()); },
            [](ProjectorInfo& r) {
                BrightAdjustGrid g;
                // Entry 4 is the middle of the nine values, row 1 and column 1.
                g.fadeValues[4] = 0.5;
                r.setGrid(g);
            } },
        { "fadeout", SIGNAL(fadeoutChanged(DistanceMeasureFadeout)),
            [](ProjectorInfo& r) { r.setFadeout(DistanceMeasureFadeout()); },
            [](ProjectorInfo& r) {
                DistanceMeasureFadeout f;
                f.top = 0.1;
                r.setFadeout(f);
            } },
        { "touches", SIGNAL(touchesChanged(std::vector<std::vector<int>>)),
            [](ProjectorInfo& r) { r.setTouches({}); },
            [](ProjectorInfo& r) {
                r.setTouches({ { 1, 0 } });
            } },
        { "override", SIGNAL(chipOversizeOverrideChanged(bool)),
            [](ProjectorInfo& r) { r.setChipOversizeOverride(false); },
            [](ProjectorInfo& r) { r.setChipOversizeOverride(true); } },
        { "whiteTweakG", SIGNAL(whiteTweakGChanged(BrightAdjustGrid)),
            [](ProjectorInfo& r) { r.setWhiteTweakG(BrightAdjustGrid()); },
            [](ProjectorInfo& r) { r.setWhiteTweakG(gridOf(4, 4, 1.0)); } },
        { "directionalTweakB", SIGNAL(directionalTweakBChanged(BrightAdjustGrid)),
            [](ProjectorInfo& r) { r.setDirectionalTweakB(BrightAdjustGrid()); },
            [](ProjectorInfo& r) { r.setDirectionalTweakB(gridOf(3, 3, 0.2)); } },
    };
    for (const Case& c : cases) {
        // A fresh record per row makes sure that the same function really repeats the current
        // value.
        ProjectorInfo record;
        QSignalSpy field(&record, c.signal);
        // A signal text that matches no signal of the record makes the spy invalid; without this
        // check the zero counts below would pass for the wrong reason.
        ASSERT_TRUE(field.isValid()) << c.name;
        // The field's signal must already have gone out when settingsChanged() arrives.
        std::vector<int> fieldCountAtSettings;
        // Notes the field signal's count at the moment settingsChanged arrives. The list's length
        // thus counts the settingsChanged signals, and its values show the order.
        QObject::connect(
            &record, &ProjectorInfo::settingsChanged, [&] { fieldCountAtSettings.push_back(field.count()); });
        c.same(record);
        EXPECT_TRUE(fieldCountAtSettings.empty()) << c.name;
        EXPECT_EQ(field.count(), 0) << c.name;
        c.changed(record);
        // The expected list holds the single number 1: one settingsChanged, sent after one field
        // signal. The opposite order would give 0, and a second announcement would add another
        // entry.
        EXPECT_EQ(fieldCountAtSettings, std::vector<int> { 1 }) << c.name;
        c.changed(record);
        EXPECT_EQ(field.count(), 1) << c.name << ": setting the new value again";
    }
}

namespace {

// The picture recomputed in Python from the grids: argv width height gamma, then per colour
// "columns rows v0,v1,..."; prints one line of hex RGB bytes per picture row.
const char* const kDirectionalImage = R"(
import sys, math
w, h, gamma = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
grids = []
for k in range(3):
    c, r, vals = sys.argv[4 + 3 * k: 7 + 3 * k]
    grids.append((int(c), int(r), [float(v) for v in vals.split(',')]))
def pos(i, n): return i / (n - 1) if n > 1 else 0.0
def pair(x, n):
    t = math.trunc(x)
    lo = 0 if not t > 0 else (n - 1 if t >= n - 1 else int(t))
    hi = min(int(t) + 1, n - 1)
    return lo, hi
def sample(grid, t, d):
    C, R, v = grid
    x, y = t * (C - 1), d * (R - 1)
    c0, c1 = pair(x, C); r0, r1 = pair(y, R)
    fx, fy = x - math.floor(x), y - math.floor(y)
    at = lambda r, c: v[r * C + c]
    value = (at(r0, c0) * (1 - fy) + at(r1, c0) * fy) * (1 - fx) + (at(r0, c1) * (1 - fy) + at(r1, c1) * fy) * fx
    g = math.trunc(255.0 * value ** (1.0 / gamma))
    return int(math.fmod(g, 256)) % 256
for i in range(h):
    a = pos(i, h)
    row = []
    for j in range(w):
        c = pos(j, w)
        t = math.atan2(c - 0.5, a - 0.5)
        if t < 0: t += 2 * math.pi
        t /= 2 * math.pi
        d = 2 * math.sqrt((0.5 - c) * (0.5 - c) + (0.5 - a) * (0.5 - a))
        row.append(bytes(sample(g, t, d) for g in grids).hex())
    print(''.join(row))
)";

// Values are listed row after row, so entry r * columns + c belongs to row r and column c, and
// there must be columns * rows of them. The resolution is set first because the list is then
// replaced as a whole.
BrightAdjustGrid gridWith(int columns, int rows, std::vector<double> values)
{
    BrightAdjustGrid grid;
    grid.setResolution(columns, rows, false);
    grid.fadeValues = std::move(values);
    return grid;
}

// Appends three arguments, columns, rows and the joined values, in the order in which the script
// slices them. Seventeen significant digits let Python restore exactly the same double.
QString gridArgs(const BrightAdjustGrid& g, QStringList& args)
{
    QStringList values;
    for (double v : g.fadeValues)
        values << QString::number(v, 'g', 17);
    args << QString::number(g.columns) << QString::number(g.rows) << values.join(',');
    return QString();
}

} // namespace

TEST(ProjectorInfo, DirectionalTweakImageAsRecomputedInPython)
{
    // The rows go from grids of one cell, where position cannot matter, to uneven grids and
    // finally to a value above 1. With gamma 1, 1.2 becomes 306, of which the low byte 50 is kept,
    // so such values wrap instead of staying at 255.
    const struct
    {
        const char* name;
        int width, height;
        double gamma;
        BrightAdjustGrid r, g, b;
    } cases[] = {
        { "one value each", 9, 7, 2.2, gridWith(1, 1, { 0.8 }), gridWith(1, 1, { 0.3 }),
            gridWith(1, 1, { 1.0 }) },
        { "around and outwards", 17, 11, 2.2,
            gridWith(4, 3, { 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.05, 0 }),
            gridWith(2, 2, { 0.25, 1, 0.5, 0.75 }),
            gridWith(5, 2, { 0.1, 0.3, 0.5, 0.7, 0.9, 1, 1, 1, 1, 1 }) },
        { "gamma 1, past 1 wraps", 6, 6, 1.0, gridWith(2, 2, { 0.5, 0.5, 0.5, 0.5 }),
            gridWith(3, 2, { 1.2, 1.0, 0.0, 0.5, 0.5, 0.5 }), gridWith(2, 3, { 0, 0, 0.5, 0.5, 1, 1 }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectorInfo info;
        info.setDirectionalTweakR(c.r);
        info.setDirectionalTweakG(c.g);
        info.setDirectionalTweakB(c.b);
        const QImage image = info.getDirectionalTweakImage(c.width, c.height, c.gamma);
        ASSERT_EQ(image.format(), QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        // The script expects width, height and gamma first and then three arguments per colour,
        // red, green, blue; the gridArgs calls must keep that order.
        QStringList args { QString::number(c.width), QString::number(c.height),
            QString::number(c.gamma, 'g', 17) };
        gridArgs(c.r, args);
        gridArgs(c.g, args);
        gridArgs(c.b, args);
        // Starts at a failing value, so an exit code that was never filled in cannot pass for
        // success.
        int code = -1;
        QString errors;
        const QStringList rows
            = runPython(QString::fromLatin1(kDirectionalImage), args, &code, &errors).trimmed().split('\n');
        ASSERT_EQ(code, 0) << errors.toStdString();
        // Must be fatal, because the loop below indexes the rows by picture line.
        ASSERT_EQ(rows.size(), c.height);
        for (int i = 0; i < c.height; ++i) {
            QByteArray mine;
            for (int j = 0; j < c.width; ++j) {
                const QRgb px = image.pixel(j, i);
                EXPECT_EQ(qAlpha(px), 255);
                mine += char(qRed(px));
                mine += char(qGreen(px));
                mine += char(qBlue(px));
            }
            EXPECT_EQ(QString::fromLatin1(mine.toHex()), rows[i]) << "row " << i;
        }
    }
}

TEST(ProjectorInfo, DirectionalTweakImageEdges)
{
    ProjectorInfo info;
    info.setDirectionalTweakR(gridWith(1, 1, { 0.5 }));
    // Columns run around the centre and rows run outwards: the inner row is all 0, the outer one
    // holds 0.2, 0.6 and 1.0.
    info.setDirectionalTweakG(gridWith(3, 2, { 0.0, 0.0, 0.0, 0.2, 0.6, 1.0 }));
    // Positions in a 5 by 5 picture are 0, 0.25, 0.5, 0.75 and 1. Pixel (2, 4) lies 0.5 below the
    // centre, so its angle is 0 and its doubled distance is exactly 1, the last row: 0.2 * 255 =
    // 51. A corner has distance 1.41 and is held at that row.
    const QImage image = info.getDirectionalTweakImage(5, 5, 1.0);
    // Gamma 1 maps 0.5 to 127; the untouched blue grid is 1 everywhere.
    EXPECT_EQ(qRed(image.pixel(2, 0)), 127);
    EXPECT_EQ(qBlue(image.pixel(3, 1)), 255);
    // The centre is row 0 of the green grid, the corners (distance past 1) its last row.
    EXPECT_EQ(qGreen(image.pixel(2, 2)), 0);
    // Straight down from the centre is column 0 of the last row (0.2).
    EXPECT_EQ(qGreen(image.pixel(2, 4)), 51);
    // A side of 0 yields a null image, whereas a single pixel is still a valid picture although
    // its position would be 0 divided by 0.
    EXPECT_TRUE(info.getDirectionalTweakImage(0, 4, 2.2).isNull());
    EXPECT_EQ(info.getDirectionalTweakImage(1, 1, 2.2).size(), QSize(1, 1));
}
