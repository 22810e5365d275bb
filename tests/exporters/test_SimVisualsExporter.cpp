/*
 * Runs SimVisualsExporter on a small project of three projectors and compares the profiles it
 * writes, byte for byte, with text built independently here. ExpectedMap renders one map from
 * plain fields, profile() wraps a list of them into a document, and the fixture supplies the
 * exporter and base maps, which a test adjusts to its layout. Blend images and edge widths come
 * from stub generators installed for the length of a scope, so the expected numbers can be worked
 * out by hand. The order inside a test matters: settings and stubs come first, then run(), then
 * the comparison with the files in the export folder. Expected text has to be formatted outside
 * any German locale scope, because it goes through snprintf.
 */
#include "exporters/mediaservers/SimVisualsExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/geometry/MappingData.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/GermanLocale.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Uses the numeric locale active at the time of the call, so a German one would give "0,5" for
// 0.5. Text longer than 63 characters is cut off by snprintf rather than overrunning the buffer.
std::string fmt(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The expected profile lines of one map, composed from the format rules alone (C locale).
struct ExpectedMap
{
    int id = 0;
    int display = 1;
    bool blendmap = false;
    // Kept in single precision so that a value such as 1/3 is rounded to a float before it is
    // printed or applied to the grid points. A double here could differ from the exported text in
    // the last digit.
    float hBase = 0, hScale = 1, vBase = 0, vScale = 1;
    std::string gamma = "2.2";
    std::string black = "0";
    // Ordered left, right, top, bottom, as the sides are written in text(). The offsets below use
    // another order: left, top, right, bottom. Index 1 is therefore the right edge here but the
    // top one there.
    std::string widths[4] = { "0", "0", "0", "0" };
    std::string offsets[4] = { "0", "0", "0", "0" };
    // Both must be at least 2 before text() is called, since the grid fractions divide by w - 1
    // and h - 1.
    int w = 0, h = 0;
    // The grid point of column fraction u and row fraction v, before the source transform.
    std::function<amath::Avec2<double>(double u, double v)> point;

    // Builds the map element from top to bottom. It calls point once per grid point, so that
    // function must be set and whatever it refers to must still exist.
    std::string text() const
    {
        // The mix of tabs and spaces, and the double space before blendmap, are part of the
        // comparison. Tidying them here makes the profile tests fail.
        std::string s = "\t\t<Map id=\"" + std::to_string(id) + "\" displayname=\"DISPLAY"
            + std::to_string(display) + "\" display=\"" + std::to_string(display)
            + "\" repeat=\"0\" props=\"3\"  blendmap=\"" + (blendmap ? "1" : "0") + "\">\n";
        s += "\t\t    <SourceTransform h_base=\"" + fmt("%.7f", hBase) + "\" h_scale=\"" + fmt("%.7f", hScale)
            + "\" v_base=\"" + fmt("%.7f", vBase) + "\" v_scale=\"" + fmt("%.7f", vScale) + "\" o_left=\""
            + offsets[0] + "\" o_top=\"" + offsets[1] + "\" o_right=\"" + offsets[2] + "\" o_bottom=\""
            + offsets[3] + "\" />\n";
        const std::string sp12(12, ' '), sp16(16, ' '), sp20(20, ' ');
        s += sp12 + "<gamma_low>" + gamma + "</gamma_low>\n";
        s += sp12 + "<gamma_mid>" + gamma + "</gamma_mid>\n";
        s += sp12 + "<gamma_high>" + gamma + "</gamma_high>\n";
        s += sp12 + "<blacklevel>" + black + "</blacklevel>\n";
        s += sp12 + "<Blends method=\"Curved\">\n";
        const char* sides[] = { "left", "right", "top", "bottom" };
        // One control point per side, holding the blend width as a fraction; "0" stands for no
        // blend on that side.
        for (int k = 0; k < 4; ++k) {
            s += sp16 + "<" + sides[k] + " gamma=\"" + gamma + "\" numpoints=\"1\">\n";
            s += sp20 + "<controlPoint x=\"" + widths[k] + "\"/>\n";
            s += sp16 + "</" + sides[k] + ">\n";
        }
        s += sp12 + "</Blends>\n";
        s += "\t\t\t<SurfaceFit method=\"Curved\" width=\"" + std::to_string(w) + "\" height=\""
            + std::to_string(h) + "\" layer=\"0\">\n";
        // Points run row by row, with the column changing fastest, so the order of the two loops
        // is part of the format.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // The first and last points land exactly on 0 and 1. With w = 13, column 6 gives 6
                // / 12 = 0.5.
                const amath::Avec2<double> p = point(double(c) / (w - 1), double(r) / (h - 1));
                // The source transform is already applied to the written points as well as being
                // stated in the SourceTransform element. For the middle one of three maps, x = 0.5
                // becomes 0.5 * 1/3 + 1/3 = 0.5000.
                s += "\t\t\t\t<controlPoint x=\"" + fmt("%.4f", p.x * hScale + hBase) + "\" y=\""
                    + fmt("%.4f", p.y * vScale + vBase) + "\" />\n";
            }
        s += "\t\t\t</SurfaceFit>\n\t\t</Map>\n";
        return s;
    }
};

// Maps appear in the order given, which has to match the projector order of the exported file. An
// empty list yields a profile without maps.
std::string profile(const std::vector<ExpectedMap>& maps)
{
    std::string s
        = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<sol7config version=\"3\" Profile=\"default\">\n"
          "\t<Global WarpType=\"FlatPlane\" CursorFlags=\"3\"  DisabledSubsys=\"0\" DesktopWarp=\"1\" "
          "BackendAPI=\"1\" SplitterEnabled=\"0\" SplitterFromMapId=\"0\" SplitterToDisplayId=\"0\"/>\n"
          "\t<Profile name=\"default\">\n";
    for (const ExpectedMap& m : maps)
        s += m.text();
    return s + "\t</Profile>\n</sol7config>\n";
}

// Checks that the file is well-formed XML; no schema is passed, so element names and values are
// not judged. The result is also false when xmllint is not installed, crashes or needs more than
// 30 seconds.
bool xmllintAccepts(const QString& path)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), path });
    return lint.waitForFinished(30000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

class SimVisualsTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Three mesh sizes around the limits: one above the cap of 13 in both directions, one
        // below it, and the smallest grid that still has two points per side. The table has three
        // rows, so the project may hold no more than three projectors here.
        const int dims[3][2] = { { 20, 16 }, { 5, 4 }, { 2, 2 } };
        for (size_t i = 0; i < project.projectors.size(); ++i) {
            ProjectorData& record = project.projectors[i];
            record.dim_x = dims[i][0];
            record.dim_y = dims[i][1];
            // The resolution sets the pixel size of the blend images, which the Pillow test
            // expects to be 32 x 20.
            record.res_x = 32;
            record.res_y = 20;
        }
        exporter = std::make_unique<SimVisualsExporter>(13, nullptr, &project, Exporter::Mode3D);
        exporter->setTargetDirectoryName(exportDir);
        // Off by default in these tests so that the expected edge widths stay "0"; tests that
        // measure widths switch it on again.
        exporter->setBlending(false);
    }
    void TearDown() override
    {
        // The exporter was given a pointer to the project, so it is destroyed before the base
        // class tears down.
        exporter.reset();
        ExportTest::TearDown();
    }
    // The grid size the exporter caps a mesh at, and the projectors' camera-to-projector functions.
    ExpectedMap map(size_t i) const
    {
        ExpectedMap m;
        const ProjectorData& record = project.projectors[i];
        m.id = record.num;
        // A 20 x 16 mesh becomes 13 x 13, while 5 x 4 stays as it is. Columns and rows are capped
        // separately, so the aspect of the mesh is not kept.
        m.w = std::min(record.dim_x, 13);
        m.h = std::min(record.dim_y, 13);
        // Throws if the projector has no warp function. The lambda below keeps only the raw
        // pointer, so a map must be used before the warps are dropped or installed again.
        const math::Interpolation* warp = inverses.at(record.num).get();
        m.point = [warp](double u, double v) { return warp->perform_ptn(amath::Avec2<double>(u, v)); };
        return m;
    }
    std::string text(const QString& name) const { return read(name).toStdString(); }

    std::unique_ptr<SimVisualsExporter> exporter;
};

} // namespace

TEST_F(SimVisualsTest, ProfilesByteForByteInEveryLayoutAndLocale)
{
    struct Case
    {
        const char* name;
        int igMode, columns, rows;
        bool separate, blc;
        // File name and the maps it should hold, in order. The list is also the complete set of
        // files the run may leave behind.
        std::vector<std::pair<const char*, std::vector<ExpectedMap>>> files;
    };
    // Base maps for a projector that fills its display: scale 1, base 0, display 1. The cases copy
    // them and change only what their layout affects.
    ExpectedMap m0 = map(0), m1 = map(1), m2 = map(2);
    std::vector<Case> cases;
    {
        // One IG spanning all: a third of the desktop each, all on display 1.
        Case c { "span", 0, 1, 1, false, false, {} };
        ExpectedMap a = m0, b = m1, d = m2;
        for (ExpectedMap* m : { &a, &b, &d })
            m->hScale = float(1.0 / 3);
        // Multiplied from the float scale rather than computed as 1.0 / 3 and 2.0 / 3, so the
        // rounding is that of a float product.
        b.hBase = a.hScale * 1;
        d.hBase = a.hScale * 2;
        c.files = { { "default_1-3.simv", { a, b, d } } };
        cases.push_back(c);
    }
    {
        Case c { "one IG each, BLC", 1, 1, 1, false, true, {} };
        ExpectedMap a = m0, b = m1, d = m2;
        // The black level appears in the profile only with BLC on; the other cases expect "0"
        // although the project has a level of 0.05.
        for (ExpectedMap* m : { &a, &b, &d })
            m->black = "0.05";
        c.files
            = { { "default_1-1.simv", { a } }, { "default_2-2.simv", { b } }, { "default_3-3.simv", { d } } };
        cases.push_back(c);
    }
    {
        // Two side by side per IG: the third projector starts the second IG, which ends with it.
        Case c { "grid 2 x 1", 2, 2, 1, false, false, {} };
        ExpectedMap a = m0, b = m1, d = m2;
        for (ExpectedMap* m : { &a, &b, &d })
            m->hScale = 0.5f;
        b.hBase = 0.5f;
        // The numbers in a file name are the range of cells of the IG, counted from 1, not the
        // projectors present. The second IG covers cells 3 and 4 but has one projector, which sits
        // in the first column and so keeps base 0.
        c.files = { { "default_1-2.simv", { a, b } }, { "default_3-4.simv", { d } } };
        cases.push_back(c);
    }
    {
        Case c { "grid 2 x 2", 2, 2, 2, false, false, {} };
        ExpectedMap a = m0, b = m1, d = m2;
        for (ExpectedMap* m : { &a, &b, &d }) {
            m->hScale = 0.5f;
            m->vScale = 0.5f;
        }
        // Cells fill row by row: the second projector is column 1 of row 0, the third column 0 of
        // row 1. The fourth cell stays empty, yet the file name still ends in 4.
        b.hBase = 0.5f;
        d.vBase = 0.5f;
        c.files = { { "default_1-4.simv", { a, b, d } } };
        cases.push_back(c);
    }
    {
        // Separate displays: numbered by cell, each showing the whole source.
        Case c { "grid 2 x 2, separate", 2, 2, 2, true, false, {} };
        ExpectedMap a = m0, b = m1, d = m2;
        b.display = 2;
        d.display = 3;
        c.files = { { "default_1-4.simv", { a, b, d } } };
        cases.push_back(c);
    }
    // Confirms that the project really has one mesh above the cap and one below it; otherwise the
    // cases would no longer cover the capping.
    EXPECT_EQ(m0.w, 13);
    EXPECT_EQ(m0.h, 13);
    EXPECT_EQ(m1.w, 5);
    EXPECT_EQ(m1.h, 4);

    for (bool german : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (german ? " de_DE" : ""));
            // Emptied for each case, because several cases write the same file names and a
            // leftover would hide a missing file or add an extra one.
            QDir(exportDir).removeRecursively();
            QDir().mkpath(exportDir);
            // All the settings are set again each round since one exporter serves all cases;
            // separate displays from the last case would otherwise carry over into the German
            // pass.
            exporter->setIGMode(c.igMode);
            exporter->setColumns(c.columns);
            exporter->setRows(c.rows);
            exporter->setUseSeparateDisplays(c.separate);
            exporter->setBLC(c.blc);
            bool ok = false;
            {
                // The locale object lives for the run alone. It is gone before profile() formats
                // the expected text, which must use a decimal point in both passes.
                std::optional<GermanLocale> locale;
                if (german) {
                    locale.emplace();
                    // Skipping leaves the whole test, but the pass without the German locale comes
                    // first and has been checked by then.
                    if (!locale->ok())
                        GTEST_SKIP() << "de_DE.UTF-8 missing";
                }
                ok = exporter->run(&project);
            }
            EXPECT_TRUE(ok);
            QStringList names;
            for (const auto& f : c.files)
                names << QString::fromLatin1(f.first);
            names.sort();
            EXPECT_EQ(files(), names);
            for (const auto& f : c.files) {
                EXPECT_EQ(text(QString::fromLatin1(f.first)), profile(f.second)) << f.first;
                EXPECT_TRUE(xmllintAccepts(file(QString::fromLatin1(f.first)))) << f.first;
            }
        }
    }
}

TEST_F(SimVisualsTest, NoProjectorsWriteNothingAndSucceed)
{
    project.projectors.clear();
    EXPECT_TRUE(exporter->run(&project));
    EXPECT_TRUE(files().isEmpty());
}

// A profile is written whole or not at all, and its failure is reported.
TEST_F(SimVisualsTest, AProfileThatCannotBeWrittenFailsTheRun)
{
    // One IG per projector gives three files, so a failure in the middle one shows whether the
    // files on either side are still written.
    exporter->setIGMode(1);
    // A directory with the profile's name blocks the file from being created, whatever the user's
    // permissions are.
    ASSERT_TRUE(QDir(exportDir).mkdir(QStringLiteral("default_2-2.simv")));
    MessageCatcher catcher;
    EXPECT_FALSE(exporter->run(&project));
    EXPECT_TRUE(catcher.contains(QStringLiteral("default_2-2.simv")));
    EXPECT_EQ(text("default_1-1.simv"), profile({ map(0) }));
    EXPECT_EQ(text("default_3-3.simv"), profile({ map(2) }));
}

TEST_F(SimVisualsTest, ABlendFolderThatCannotBeMadeStopsWithoutAHalfProfile)
{
    exporter->setBlendingType(2);
    // Blend type 2 puts its images in a folder named after the profile. A plain file of that name
    // makes creating the folder fail.
    QFile blocker(file(QStringLiteral("default_1-3")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BlendGenerators table;
    table.projector3d = [](SorelProject&, int, int width, int height, int, bool) {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
    };
    BlendGenerators::Scope scope(table);
    // Declared before the handler, which refers to it, so it outlives the handler. Answering the
    // request in code also keeps the test from waiting for a user.
    std::vector<UserPrompt::Request> boxes;
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        boxes.push_back(r);
        return UserPrompt::Ok;
    });
    EXPECT_FALSE(exporter->run(&project));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("SimVisuals Exporter"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Could not create/enter shading subfolder."));
    // The blocking file is the only entry: no profile was left beside it.
    EXPECT_EQ(files(), QStringList { QStringLiteral("default_1-3") });
    // The early exit must still put back the project's gamma, which blend maps change while they
    // are computed.
    EXPECT_DOUBLE_EQ(project.getGamma(), 2.2);
}

TEST_F(SimVisualsTest, AProjectorWithoutGridIsLeftOutAndReported)
{
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
    };
    // Four ways to leave the second projector without a usable grid. A single column or row counts
    // as one of them because the grid fractions need two points to span 0 to 1.
    const Case cases[] = {
        { "no warp function", [this] { dropWarps(small); } },
        { "one mesh column", [this] { project.projectors[1].dim_x = 1; } },
        { "one mesh row", [this] { project.projectors[1].dim_y = 1; } },
        { "no mesh", [this] { project.projectors[1].dim_x = project.projectors[1].dim_y = 0; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case spoiled, so each case has exactly one defect.
        installWarps();
        project.projectors[1].dim_x = 5;
        project.projectors[1].dim_y = 4;
        c.spoil();
        MessageCatcher catcher;
        // The run reports failure although a profile is written; a false result does not mean that
        // the folder is empty.
        EXPECT_FALSE(exporter->run(&project));
        EXPECT_TRUE(catcher.contains(QStringLiteral("Projector %1 has no warp function").arg(small)));
        ExpectedMap a = map(0), d = map(2);
        // The remaining maps keep their places: the scale stays 1/3 and the third still starts at
        // 2/3, so the missing projector leaves a gap instead of shifting its neighbour.
        a.hScale = d.hScale = float(1.0 / 3);
        d.hBase = a.hScale * 2;
        EXPECT_EQ(text("default_1-3.simv"), profile({ a, d }));
        EXPECT_TRUE(xmllintAccepts(file(QStringLiteral("default_1-3.simv"))));
    }
}

TEST_F(SimVisualsTest, CellCountsAreBoundedWhenReadAndRefusedAtRun)
{
    struct Case
    {
        const char* text;
        int stored;
    };
    // The accepted range is 1 to 32. Anything outside it falls back to 1 and is not moved to the
    // nearest limit, so "33" gives 1, not 32.
    const Case cases[]
        = { { "0", 1 }, { "-3", 1 }, { "33", 1 }, { "abc", 1 }, { "", 1 }, { "32", 32 }, { "7", 7 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qtXmlSettings xml;
        const QString doc = QStringLiteral("<root><e><columns>%1</columns><rows>%1</rows>"
                                           "<blendingType>abc</blendingType><igMode>2</igMode></e></root>")
                                .arg(QString::fromLatin1(c.text));
        setDocument(xml, doc.toUtf8().constData(), "e");
        SimVisualsExporter read(13, nullptr, &project, Exporter::Mode3D);
        read.readFromXML(xml);
        EXPECT_EQ(read.getColumns(), c.stored);
        EXPECT_EQ(read.getRows(), c.stored);
        EXPECT_EQ(read.getBlendingType(), 0); // letters read as 0, as every number of the file
        EXPECT_EQ(read.getIGMode(), 2);
    }
    exporter->setIGMode(2);
    // Each pair has one bad count, so columns and rows are both shown to be checked. The first
    // pair spells out its type because the bare braces after it cannot supply one.
    for (const std::pair<int, int>& cells : { std::pair<int, int>(0, 1), { 1, 0 }, { -1, 2 }, { 33, 1 } }) {
        exporter->setColumns(cells.first);
        exporter->setRows(cells.second);
        MessageCatcher catcher;
        EXPECT_FALSE(exporter->run(&project));
        EXPECT_TRUE(catcher.contains(QStringLiteral("nothing is written")));
        // Relies on no successful run having happened yet, which is why the accepted run comes
        // last.
        EXPECT_TRUE(files().isEmpty());
    }
    // Unused outside the grid-span mode, so not refused there.
    exporter->setIGMode(0);
    // Columns are still 33 from the last refused pair, so this passes only if the check depends on
    // the IG mode.
    EXPECT_TRUE(exporter->run(&project));
}

TEST_F(SimVisualsTest, TheSettingsGoThroughTheProjectFile)
{
    exporter->setBLC(true);
    exporter->setBlendingType(2);
    exporter->setIGMode(2);
    // Columns and rows differ so that swapping them while writing or reading would show. The other
    // values differ from the defaults for the same reason: a setting that is not stored would read
    // back wrong.
    exporter->setColumns(3);
    exporter->setRows(4);
    exporter->setUseSeparateDisplays(true);
    qtXmlSettings xml;
    setDocument(xml, "<root><e/></root>", "e");
    exporter->writeToXML(xml);
    SimVisualsExporter read(13, nullptr, &project, Exporter::Mode3D);
    read.readFromXML(xml);
    EXPECT_EQ(read.getTargetDirectoryName(), exportDir);
    EXPECT_FALSE(read.isBlendingEnabled());
    EXPECT_TRUE(read.isBLCEnabled());
    EXPECT_EQ(read.getBlendingType(), 2);
    EXPECT_EQ(read.getIGMode(), 2);
    EXPECT_EQ(read.getColumns(), 3);
    EXPECT_EQ(read.getRows(), 4);
    EXPECT_TRUE(read.isUseSeparateDisplays());
    // Defaults for an empty element.
    qtXmlSettings empty;
    setDocument(empty, "<root><e/></root>", "e");
    SimVisualsExporter fresh(13, nullptr, &project, Exporter::Mode3D);
    fresh.readFromXML(empty);
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_FALSE(fresh.isBLCEnabled());
    // A missing element gives blend type 1, whereas unreadable text in that element gives 0, as
    // the cell count test shows.
    EXPECT_EQ(fresh.getBlendingType(), 1);
    EXPECT_EQ(fresh.getColumns(), 1);
}

// The map is computed at gamma 2.0, its black-level alpha at 1.0 / 1.0; the project's own values come
// back afterwards, also when a generator throws, and the profile holds the project's gamma.
TEST_F(SimVisualsTest, BlendMapsRunAtTheirOwnGammaAndRestoreTheProjects)
{
    std::vector<std::pair<double, double>> blendCalls, levelCalls;
    // Captured by reference, so the installed stubs can be switched to throwing later without
    // being replaced.
    bool throwBlend = false, throwLevel = false;
    BlendGenerators table;
    table.projector3d = [&](SorelProject& p, int, int width, int height, int flags, bool cull) {
        EXPECT_EQ(flags, 0xFFFF);
        EXPECT_FALSE(cull);
        // Records the project's values at the moment of the call, before a possible throw; after
        // the run they are already restored.
        blendCalls.emplace_back(p.getGamma(), p.getBlackLevel());
        if (throwBlend)
            throw std::runtime_error("blend");
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
    };
    table.blackLevel = [&](SorelProject& p, int, bool split, int width, int height, bool tweak) {
        EXPECT_TRUE(split && tweak);
        levelCalls.emplace_back(p.getGamma(), p.getBlackLevel());
        if (throwLevel)
            throw std::runtime_error("level");
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(0.5));
    };
    BlendGenerators::Scope scope(table);
    exporter->setBlendingType(2);
    exporter->setBLC(true);
    exporter->setBlending(true); // no edge widths beside a blend map
    ASSERT_TRUE(exporter->run(&project));
    ASSERT_EQ(blendCalls.size(), 3u);
    ASSERT_EQ(levelCalls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The blend map changes only the gamma and leaves the black level at the project's 0.05;
        // the black-level step replaces both.
        EXPECT_EQ(blendCalls[i], std::make_pair(2.0, 0.05));
        EXPECT_EQ(levelCalls[i], std::make_pair(1.0, 1.0));
    }
    EXPECT_DOUBLE_EQ(project.getGamma(), 2.2);
    EXPECT_DOUBLE_EQ(project.getBlackLevel(), 0.05);
    ExpectedMap a = map(0), b = map(1), d = map(2);
    for (ExpectedMap* m : { &a, &b, &d }) {
        m->hScale = float(1.0 / 3);
        m->blendmap = true;
        m->black = "0.05";
    }
    b.hBase = a.hScale * 1;
    d.hBase = a.hScale * 2;
    EXPECT_EQ(text("default_1-3.simv"), profile({ a, b, d }));
    EXPECT_EQ(QDir(file(QStringLiteral("default_1-3"))).entryList(QDir::Files, QDir::Name),
        QStringList({ QStringLiteral("blendmap_%1.png").arg(big),
            QStringLiteral("blendmap_%1.png").arg(small), QStringLiteral("blendmap_%1.png").arg(tiny) }));

    // The first round throws in the blend map, the second only after the blend map has succeeded,
    // so restoring is checked at both stages.
    for (bool* which : { &throwBlend, &throwLevel }) {
        throwBlend = throwLevel = false;
        *which = true;
        EXPECT_THROW(exporter->run(&project), std::runtime_error);
        EXPECT_DOUBLE_EQ(project.getGamma(), 2.2);
        EXPECT_DOUBLE_EQ(project.getBlackLevel(), 0.05);
    }
}

TEST_F(SimVisualsTest, BlendImagesReadBackWithPillow)
{
    BlendGenerators table;
    table.projector3d = [](SorelProject&, int, int width, int height, int, bool) {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
    };
    table.blackLevel = [](SorelProject&, int, bool, int width, int height, bool) {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(0.5));
    };
    BlendGenerators::Scope scope(table);
    exporter->setBlendingType(2);
    // Prints format, mode, size and the set of distinct pixel values. A uniform image thus gives a
    // list with one entry, and a single stray pixel would add another.
    const QString script = QStringLiteral("import sys\n"
                                          "from PIL import Image\n"
                                          "im = Image.open(sys.argv[1])\n"
                                          "print(im.format, im.mode, im.size[0], im.size[1], "
                                          "sorted(set(im.getdata())))\n");
    // Selects the simple method, where the lift of 0.5 goes into alpha as it is: 0.5 * 255 =
    // 127.5, stored as 127. The advanced method would scale by the largest lift instead.
    project.advancedBLC = false;
    for (bool blc : { false, true }) {
        SCOPED_TRACE(blc);
        exporter->setBLC(blc);
        ASSERT_TRUE(exporter->run(&project));
        int exit = -1;
        QString errors;
        const QString seen = runPython(script,
            { QDir(file(QStringLiteral("default_1-3")))
                    .filePath(QStringLiteral("blendmap_%1.png").arg(small)) },
            &exit, &errors)
                                 .trimmed();
        ASSERT_EQ(exit, 0) << errors.toStdString();
        // Without BLC the image is single-channel grey; with it, colour stays full white and the
        // alpha channel carries the lift.
        EXPECT_EQ(seen,
            blc ? QStringLiteral("PNG RGBA 32 20 [(255, 255, 255, 127)]")
                : QStringLiteral("PNG L 32 20 [255]"));
    }
}

TEST_F(SimVisualsTest, EdgeWidthsComeFromTheFirstFullSampleOfEachSide)
{
    // Ramps of 100 samples on the left, 50 on the right, 200 at the top, 100 at the bottom.
    const auto ramp = [](int width, int height) {
        cv::Mat mask(height, width, CV_32FC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                float v = 1.0f;
                if (height == 1)
                    v = std::min({ 1.0f, x / 100.0f, (999 - x) / 50.0f });
                else
                    v = std::min({ 1.0f, y / 200.0f, (999 - y) / 100.0f });
                mask.at<cv::Vec3f>(y, x) = cv::Vec3f(v, v, v);
            }
        return mask;
    };
    std::vector<int> features;
    BlendGenerators table;
    table.camera3d = [&](SorelProject&, int, int width, int height, int flags) {
        features.push_back(flags);
        return ramp(width, height);
    };
    // A mask that never reaches full light gives 0 on every side.
    table.cut2d = [](SorelProject&, int, int width, int height, int) {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(0.99));
    };
    BlendGenerators::Scope scope(table);
    exporter->setIGMode(1);
    for (int type : { 0, 1 }) {
        SCOPED_TRACE(type);
        exporter->setBlendingType(type);
        exporter->setBlending(true);
        features.clear();
        ASSERT_TRUE(exporter->run(&project));
        // Two masks for each of the three projectors, one along each axis, all requested with flag
        // 1. Both blend types are expected to measure the same way.
        EXPECT_EQ(features, std::vector<int>(6, 1));
        ExpectedMap a = map(0);
        a.widths[0] = "0.1";
        a.widths[1] = "0.05";
        a.widths[2] = "0.2";
        a.widths[3] = "0.1";
        EXPECT_EQ(text("default_1-1.simv"), profile({ a }));
    }
    // Blending off: nothing measured.
    exporter->setBlending(false);
    // The loop above left six entries here, which would make the check for no calls fail.
    features.clear();
    ASSERT_TRUE(exporter->run(&project));
    EXPECT_TRUE(features.empty());
    EXPECT_EQ(text("default_1-1.simv"), profile({ map(0) }));
}

// In 2D the grid lies on the cutting rectangle and the offsets place the rectangle in the IG's cell.
TEST_F(SimVisualsTest, TwoDProfilesFollowTheCuttingRectangles)
{
    // Centre x, centre y, width and height of each rectangle, as fractions of the image.
    const double rects[3][4] = { { 0.2, 0.5, 0.4, 0.9 }, { 0.5, 0.45, 0.3, 0.8 }, { 0.8, 0.5, 0.35, 1.0 } };
    std::vector<ExpectedMap> maps;
    for (size_t i = 0; i < 3; ++i) {
        const int num = project.projectors[i].num;
        setCutting(num, rects[i][0], rects[i][1], 0.0, rects[i][2], rects[i][3]);
    }
    for (size_t i = 0; i < 3; ++i) {
        const int num = project.projectors[i].num;
        const MappingData mapping = project.getMappingData(num);
        // The offsets and grid points below treat the rectangle as parallel to the axes, which
        // holds only without rotation.
        ASSERT_EQ(mapping.angle, 0.0);
        EXPECT_NEAR(mapping.centreX, rects[i][0], 1e-6);
        EXPECT_NEAR(mapping.width, rects[i][2], 1e-6);
        ExpectedMap m = map(i);
        m.hScale = float(1.0 / 3);
        m.hBase = m.hScale * float(i);
        // Taken from the mapping as read back, not from the table, because the two may differ
        // slightly and the expected text has to follow what the exporter sees.
        const double cx = mapping.centreX, cy = mapping.centreY, w = mapping.width, h = mapping.height;
        // Positive where the rectangle reaches beyond its cell, negative where it falls short. The
        // third one spans 0.625 to 0.975 in a cell from 0.6667 to 1, so left is 0.6667 - 0.625 =
        // 0.0417 and right is 0.975 - 1 = -0.025.
        m.offsets[0] = fmt("%g", float(m.hBase - (cx - w / 2)));
        m.offsets[1] = fmt("%g", float(m.vBase - (cy - h / 2)));
        m.offsets[2] = fmt("%g", float((cx + w / 2) - (double(m.hBase) + m.hScale)));
        m.offsets[3] = fmt("%g", float((cy + h / 2) - (double(m.vBase) + m.vScale)));
        const math::Interpolation* imageToProj = inverses.at(num).get();
        // Maps the unit grid onto the rectangle before warping: u = 0 is its left edge and u = 1
        // its right. Captured by value because the numbers are locals of the loop and the function
        // runs later.
        m.point = [=](double u, double v) {
            return imageToProj->perform_ptn(amath::Avec2<double>(cx + (u - 0.5) * w, cy + (v - 0.5) * h));
        };
        maps.push_back(m);
    }
    EXPECT_NE(maps[0].offsets[0], "0");
    // The mode is given at construction, so the 3D exporter of the fixture cannot be used here.
    SimVisualsExporter flat(13, nullptr, &project, Exporter::Mode2D);
    flat.setTargetDirectoryName(exportDir);
    flat.setBlending(false);
    ASSERT_TRUE(flat.run(&project));
    EXPECT_EQ(text("default_1-3.simv"), profile(maps));
    EXPECT_TRUE(xmllintAccepts(file(QStringLiteral("default_1-3.simv"))));
}

// The black-level alpha in both black-level methods: the simple one scaled by the black-level setting
// of 1 (1 where a projector lights the screen alone), the advanced one, which ignores that setting, by
// the project's largest lift. Two projectors, each lit alone on its left half and shared on its right.
TEST_F(SimVisualsTest, BlackLevelAlphaInBothMethods)
{
    // Copied first, so the pointer handed to delProjector does not refer into the list being
    // changed. With two projectors left, the output is named default_1-2.
    ProjectorData third = project.getProjectorDataAt(2);
    project.delProjector(&third);
    ASSERT_EQ(project.projectors.size(), 2u);
    BlendGenerators table;
    table.projector3d = [](SorelProject&, int, int width, int height, int, bool) {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
    };
    // The simple method's lift at gamma 1 is the black-level setting alone and half of it shared;
    // the advanced one, a luminance difference over the range, is some thousandths whatever the setting.
    table.blackLevel = [&](SorelProject& p, int num, bool, int width, int height, bool) {
        // The level is read from the project during the call, when the exporter has set it to 1,
        // so the simple method returns 1 alone and 0.5 shared.
        const float alone = p.advancedBLC ? (num == big ? 0.0012f : 0.0006f) : float(p.getBlackLevel());
        const float shared = p.advancedBLC ? 0.0f : float(p.getBlackLevel()) / 2.0f;
        cv::Mat lift(height, width, CV_32FC3, cv::Scalar::all(alone));
        lift.colRange(width / 2, width).setTo(cv::Scalar::all(shared));
        return lift;
    };
    BlendGenerators::Scope scope(table);
    exporter->setBlendingType(2);
    exporter->setBLC(true);
    for (ProjectorData& record : project.projectors) {
        record.res_x = 32;
        record.res_y = 20;
    }
    const struct
    {
        bool advanced;
        // Expected alpha from 0 to 255. Advanced divides by the largest lift, 0.0012: the big
        // projector gets 1 and so 255, the small one 0.0006 / 0.0012 = 0.5 and so 127, and the
        // shared half 0.
        int aloneBig, aloneSmall, shared;
    } cases[] = {
        { false, 255, 255, 127 },
        { true, 255, 127, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advanced ? "advanced" : "simple");
        project.advancedBLC = c.advanced;
        ASSERT_TRUE(exporter->run(&project));
        EXPECT_DOUBLE_EQ(project.getBlackLevel(), 0.05);
        for (int num : { big, small }) {
            const QImage image(QDir(file(QStringLiteral("default_1-2")))
                                   .filePath(QStringLiteral("blendmap_%1.png").arg(num)));
            ASSERT_FALSE(image.isNull()) << num;
            // Needed before reading alpha: an image without that channel reports 255 for each
            // pixel, which would satisfy some of the cases by accident.
            ASSERT_TRUE(image.hasAlphaChannel());
            // Column 3 lies in the half lit alone and column 28 in the shared half, which begins
            // at column 16. The tolerance of 1 allows either rounding of 127.5.
            EXPECT_NEAR(qAlpha(image.pixel(3, 10)), num == big ? c.aloneBig : c.aloneSmall, 1) << num;
            EXPECT_NEAR(qAlpha(image.pixel(28, 10)), c.shared, 1) << num;
        }
        // The profile states the project's own level, not the 1 used while the alpha was computed.
        EXPECT_NE(read("default_1-2.simv").indexOf("<blacklevel>0.05</blacklevel>"), -1);
    }
}
