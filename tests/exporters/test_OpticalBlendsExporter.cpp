/*
 * Runs the exporter on a project with three projectors and checks its settings, its refusals and
 * the files it writes. SetUp replaces the 3D blend generator with one that returns known images
 * and writes a sample file per projector, which places that projector's pixels on the mask in
 * millimetres. A run reads these samples, asks the generator for each blend, writes the masks and
 * then makes the prints from them. The tests compare the recorded generator calls, the images and
 * the log with the levels and distances they chose. Distances in the exporter and in the sample
 * files have to agree, so tests that change one rewrite the other before the run.
 */
#include "exporters/imagegenerators/OpticalBlendsExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/project/ImagingTools.h"
#include "core/project/ShadingInfo.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 300 pixels per inch over 25.4 mm, about 11.811 pixels per mm. Mask sizes are cut to whole
// pixels: 40 mm is 472.4 and gives 472, 36 mm is 425.2 and gives 425.
constexpr double kPpm = 300.0 / 25.4;

// Per cell of n x n pixels: the white share of the rasterised SVG against the mean of the padded mask
// PNG; also the SVG's size attributes and the PNG's resolution.
const char* const kPrintCheck = R"(
import json, sys
import xml.etree.ElementTree as ET
from PIL import Image
svg, raster, mask, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
root = ET.parse(svg).getroot()
r = Image.open(raster).convert('RGBA')
bg = Image.new('RGBA', r.size, (255, 255, 255, 255))
grey = Image.alpha_composite(bg, r).convert('L')
m = Image.open(mask)
dpi = m.info.get('dpi', (0, 0))
W, H = m.size
g, mm = grey.load(), m.convert('L').load()
worst = 0.0
for y0 in range(0, H - n + 1, n):
    for x0 in range(0, W - n + 1, n):
        white = sum(g[x, y] for y in range(y0, y0 + n) for x in range(x0, x0 + n)) / (255.0 * n * n)
        mean = sum(mm[x, y] for y in range(y0, y0 + n) for x in range(x0, x0 + n)) / (255.0 * n * n)
        worst = max(worst, abs(white - mean))
print(json.dumps({'width': root.get('width'), 'height': root.get('height'), 'dpi': [float(dpi[0]),
    float(dpi[1])], 'size': [W, H], 'raster': list(grey.size), 'worst': worst,
    'levels': len(set(m.convert('L').getdata()))}))
)";

// Files of this process may not grow beyond `bytes` while it lives (a full disk as a writer sees it);
// writes past it fail instead of raising SIGXFSZ. Standard output redirected to a file is limited too.
class FileSizeLimit
{
public:
    // Saves the limit and the handler, then ignores the signal before the lower limit applies, as
    // its default action would end the process. Only the soft limit changes; the hard limit stays,
    // so the destructor may raise the soft one again without privileges.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Lifts the limit before the old handler returns, so no write can meet the lowered limit with
    // the default action in force.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        // Output sent to a long log file meanwhile failed too; the streams must not stay failed.
        std::cout.clear();
        std::cerr.clear();
        std::clearerr(stdout);
        std::clearerr(stderr);
    }
    // A copy would lift the limit when the first of the two is destroyed, while the other still
    // counts on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

// One call of the test generator. The gamma is the project's value during the call, which can't be
// seen afterwards because the run puts the old one back.
struct BlendCall
{
    int projector, width, height, flags;
    double gamma;
};

// Shared setting of the exporter tests: the test generator with its records, the sample files, and
// helpers for paths and images. A default run needs no more than exporter() and run().
class OpticalExport : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Keyed by projector number. The levels lie far apart, at 76.5, 127.5 and 178.5 of 255, so
        // a blend that ends up in another projector's mask is noticed.
        levels = { { big, 0.3 }, { small, 0.5 }, { tiny, 0.7 } };
        BlendGenerators table;
        // Each call is recorded before it may throw, so a failed call counts too. Then the ramp is
        // tried, then the noise, and otherwise the projector's flat level is returned; a number
        // missing from levels throws.
        table.projector3d = [this](SorelProject& p, int projector, int width, int height, int flags, bool) {
            calls.push_back({ projector, width, height, flags, p.getGamma() });
            if (throwing)
                throw std::runtime_error("generator failed");
            if (projector == ramp) {
                // Column x gets x / (width - 1), so a width of 5 gives 0, 0.25, 0.5, 0.75 and 1.
                // The max keeps a single column from dividing by zero.
                cv::Mat across(height, width, CV_32FC3);
                for (int x = 0; x < width; ++x)
                    across.col(x).setTo(cv::Scalar::all(double(x) / std::max(1, width - 1)));
                return across;
            }
            if (projector == noisy) {
                // The fixed seed gives the same noise in each run, and noise hardly compresses,
                // which AnOlderMaskIsNotPrinted needs to push one PNG over its size limit.
                cv::Mat noise(height, width, CV_32FC3);
                cv::RNG(7).fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0.2), cv::Scalar::all(0.8));
                return noise;
            }
            return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(levels.at(projector)));
        };
        scope = std::make_unique<BlendGenerators::Scope>(table);
        // A new project fades its mapping's border, which the run would ask about.
        project.shadingInfos[0]->type = 0;
        // The sample files lie in this subfolder of the project. They are written here for 20 x 15
        // mm, the default distances of exporter().
        koord = QDir(projectFolder).filePath(QStringLiteral("koord"));
        QDir().mkpath(koord);
        for (const ProjectorData& record : project.projectors)
            writeImi(record.num, grid(record));
    }
    void TearDown() override
    {
        // The generator captured this fixture's address, so it is taken out of use before the rest
        // is torn down.
        scope.reset();
        ExportTest::TearDown();
    }

    // An exporter owned by the test and not fetched from the project's pipeline; tests on how a
    // setting marks the project use pipelineExporter instead. The default 20 x 15 mm make a small
    // mask of 236 x 177 pixels.
    std::unique_ptr<OpticalBlendsExporter> exporter(double dX = 20, double dY = 15)
    {
        auto e = std::make_unique<OpticalBlendsExporter>(30, nullptr, &project, Exporter::Mode3D);
        e->setExportPath(exportDir);
        e->setFiducialMarksDX(dX);
        e->setFiducialMarksDY(dY);
        return e;
    }

    // The path the exporter looks for; its warning about a rejected file quotes exactly this
    // string.
    QString imiPath(int num) const
    {
        return QDir(koord).filePath(QStringLiteral("ellipseData_%1.imi").arg(num));
    }
    // Replaces the whole file. A failed ASSERT_TRUE leaves this helper but not the test that
    // called it.
    void writeImi(int num, const QByteArray& text) const
    {
        QFile f(imiPath(num));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The capture's header lines and a 5 x 4 grid of samples: the projector's pixels mapped affinely
    // onto the mask area less a margin of m mm, blur ellipses of 0.4 x 0.3 mm; the fields separated by every
    // kind of separator the file may mix.
    QByteArray grid(const ProjectorData& record, double dX = 20, double dY = 15, double m = 2) const
    {
        QByteArray out = "prj " + QByteArray::number(record.num) + "\npos 0\n";
        // k runs on across the lines. Nine fields take eight separators, so the second line starts
        // with the third kind, the third line with the fifth, and each kind turns up between
        // different fields.
        const char* const seps[] = { " ", ", ", " ;", "\t", ",", ";" };
        int k = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                // The blend's last pixel, not its far edge, is the footprint's end.
                const int px = c * (record.res_x - 1) / 4, py = r * (record.res_y - 1) / 3;
                // Computed from the rounded pixel and not from c, so pixel and position match
                // exactly. With the defaults the columns lie near 2, 6, 10, 14 and 18 mm, the rows
                // near 2, 5.67, 9.33 and 13 mm.
                const double x = m + double(px) / (record.res_x - 1) * (dX - 2 * m);
                const double y = m + double(py) / (record.res_y - 1) * (dY - 2 * m);
                // The field order of a sample line: row, column, pixel x and y, position x and y
                // in mm, the two blur sizes and a closing 0. Nine fields are what makes a line a
                // sample.
                const QList<QByteArray> fields = { QByteArray::number(r), QByteArray::number(c),
                    QByteArray::number(px), QByteArray::number(py), QByteArray::number(x, 'g', 10),
                    QByteArray::number(y, 'g', 10), "0.4", "0.3", "0" };
                QByteArray line;
                for (int i = 0; i < fields.size(); ++i) {
                    if (i > 0)
                        line += seps[(k++) % 6];
                    line += fields[i];
                }
                out += line + "\n";
            }
        return out;
    }
    // Returns a reference into project.projectors, so there is no fallback to hand out for an
    // unknown number and it throws. The reference holds until the list changes.
    const ProjectorData& record(int num) const
    {
        for (const ProjectorData& r : project.projectors)
            if (r.num == num)
                return r;
        throw std::logic_error("no such projector");
    }
    // Reads one 8-bit channel whatever the file holds, which the at<uchar> lookups depend on.
    cv::Mat image(const QString& path) const { return ImagingTools::imRead(path, cv::IMREAD_GRAYSCALE); }
    QString verbose(const QString& name) const
    {
        return QDir(QDir(exportDir).filePath(QStringLiteral("verbose"))).filePath(name);
    }
    // The files of the export folder and of its verbose subfolder, the latter with their prefix. A
    // missing subfolder and an empty one look the same here, so tests that expect no output also
    // ask whether the folder exists.
    QStringList allFiles() const
    {
        QStringList out = files();
        for (const QString& name :
            QDir(QDir(exportDir).filePath(QStringLiteral("verbose"))).entryList(QDir::Files))
            out << QStringLiteral("verbose/") + name;
        return out;
    }
    // Loops reuse one folder, so what an earlier case wrote must go before it can pass for the
    // output of the next. The folder itself is made again for the exporter to write into.
    void clearExport()
    {
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
    }

    std::map<int, double> levels;
    // In the order of the calls. Tests that run more than once clear it in between.
    std::vector<BlendCall> calls;
    bool throwing = false;
    int noisy = -1; // the projector whose blend is noise
    int ramp = -1; // the projector whose blend rises from 0 to 1 across
    // Boxes no test expects are answered with their default and kept, so a fault cannot hang the run.
    std::vector<UserPrompt::Request> unexpectedBoxes;
    // Tests that expect a box put their own handler over this one for a while. It is declared
    // after unexpectedBoxes and so destroyed before it, which keeps the handler from reaching a
    // dead vector.
    UserPrompt::ScopedHandler boxes { [this](const UserPrompt::Request& r) {
        unexpectedBoxes.push_back(r);
        ADD_FAILURE() << "unexpected box: " << r.title.toStdString() << ": " << r.text.toStdString();
        return r.defaultButton;
    } };
    std::unique_ptr<BlendGenerators::Scope> scope;
    QString koord;
};

TEST_F(OpticalExport, FreshExporterHasTheDefaults)
{
    // Built directly and not through exporter(), which would already have set the path and the
    // distances.
    OpticalBlendsExporter e(30, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(e.numericId, 30);
    EXPECT_EQ(e.getTypeName(), QStringLiteral("Zorbel"));
    EXPECT_EQ(e.getDisplayName(), QStringLiteral("Zorbel"));
    EXPECT_EQ(e.supportedMappingModes(), Exporter::Mode3D);
    EXPECT_EQ(e.getExportPath(), QString());
    EXPECT_EQ(e.getPrintWidth(), 297.0);
    EXPECT_EQ(e.getPrintHeight(), 210.0);
    EXPECT_EQ(e.getcurrentPaperFormat(), QStringLiteral("DIN A4"));
    EXPECT_TRUE(e.isPrintFiducialMarks());
    EXPECT_EQ(e.getFiducialMarksDX(), 269.0);
    EXPECT_EQ(e.getFiducialMarksDY(), 170.0);
    EXPECT_FALSE(e.isClippingEnabled());
    EXPECT_FALSE(e.isBrightnessAdjustEnabled());
    EXPECT_EQ(e.getRandomizeHalfetoneingValue(), 0.0f);
    EXPECT_EQ(e.getLinesPerMillimeter(), 1.47);
    EXPECT_DOUBLE_EQ(OpticalBlendsExporter::kPixelsPerMm, 11.811023622047244);
}

TEST_F(OpticalExport, SettingsSurviveWritingAndReading)
{
    OpticalBlendsExporter e(30, nullptr, &project, Exporter::Mode3D);
    e.setExportPath(QStringLiteral("/somewhere/else"));
    e.setCurrentPaperFormat(QStringLiteral("DIN A5"));
    e.setPrintWidth(100.5); // the user-defined entry takes it
    // Loads 297 x 210 again. The height set next makes the format user-defined once more, so the
    // print size is 297 x 123.25 while the user-defined entry holds 100.5 x 123.25. The two widths
    // must survive separately.
    e.setCurrentPaperFormat(QStringLiteral("DIN A4"));
    e.setPrintHeight(123.25);
    e.setPrintFiducialMarks(false);
    e.setFiducialMarksDX(269.5);
    e.setFiducialMarksDY(170.25);
    e.setClipping(true);
    e.setBrightnessAdjust(true);
    e.setRandomizeHalfetoneingValue(0.37f);
    e.setLinesPerMillimeter(2.5);
    ASSERT_EQ(e.getcurrentPaperFormat(), QStringLiteral("User defined"));

    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("exporter"), QStringLiteral("1"));
    e.writeToXML(settings);
    // The fallback of -1 differs from any real count, so a missing tag fails the check.
    EXPECT_EQ(settings.getValue(QStringLiteral("projectorCount"), -1), 3);
    EXPECT_EQ(
        settings.getValue(QStringLiteral("userDefinedPaperFormatWidth"), QString()), QStringLiteral("100.5"));
    EXPECT_EQ(settings.getValue(QStringLiteral("userDefinedPaperFormatHeight"), QString()),
        QStringLiteral("123.25"));
    EXPECT_EQ(settings.getValue(QStringLiteral("printFiducialMarks"), QString()), QStringLiteral("0"));

    OpticalBlendsExporter back(30, nullptr, &project, Exporter::Mode3D);
    // Attached before the read, since loading stored settings is not an edit and must not announce
    // one.
    QSignalSpy changed(&back, &Exporter::settingsChanged);
    back.readFromXML(settings);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(back.getExportPath(), QStringLiteral("/somewhere/else"));
    EXPECT_EQ(back.getPrintWidth(), 297.0); // as stored, though "User defined" holds 100.5
    EXPECT_EQ(back.getPrintHeight(), 123.25);
    EXPECT_EQ(back.getcurrentPaperFormat(), QStringLiteral("User defined"));
    EXPECT_FALSE(back.isPrintFiducialMarks());
    EXPECT_EQ(back.getFiducialMarksDX(), 269.5);
    EXPECT_EQ(back.getFiducialMarksDY(), 170.25);
    EXPECT_TRUE(back.isClippingEnabled());
    EXPECT_TRUE(back.isBrightnessAdjustEnabled());
    EXPECT_FLOAT_EQ(back.getRandomizeHalfetoneingValue(), 0.37f);
    EXPECT_EQ(back.getLinesPerMillimeter(), 2.5);
    // The user-defined size came back with it.
    back.setCurrentPaperFormat(QStringLiteral("DIN A4"));
    // Leaving the entry and choosing it again loads its own size, so the width turns from the
    // stored 297 into 100.5.
    back.setCurrentPaperFormat(QStringLiteral("User defined"));
    EXPECT_EQ(back.getPrintWidth(), 100.5);
    EXPECT_EQ(back.getPrintHeight(), 123.25);

    // An empty element gives the read defaults.
    qtXmlSettings empty;
    // Read into the same object, which still holds the values from above, so tags that are missing
    // must reset a setting and not leave it alone.
    empty.CreateDocument(QStringLiteral("exporter"), QStringLiteral("1"));
    back.readFromXML(empty);
    EXPECT_EQ(back.getExportPath(), QString());
    EXPECT_EQ(back.getcurrentPaperFormat(), QStringLiteral("DIN A4"));
    EXPECT_EQ(back.getFiducialMarksDX(), 269.0);
    EXPECT_TRUE(back.isPrintFiducialMarks());
    back.setCurrentPaperFormat(QStringLiteral("User defined"));
    EXPECT_EQ(back.getPrintWidth(), 0.0);
}

// Every setter announces a change once and a repeated value not at all, so the project's exporter
// pipeline marks the project modified for each of them.
TEST_F(OpticalExport, EverySetterEmitsOncePerChange)
{
    struct Case
    {
        const char* name;
        std::function<void(OpticalBlendsExporter&)> set;
    };
    // Each value differs from the exporter's default, otherwise the first call would be no change.
    // The paper format replaces width and height as well and still may announce itself just once.
    const Case cases[] = {
        { "export path", [](OpticalBlendsExporter& e) { e.setExportPath(QStringLiteral("/x")); } },
        { "print fiducial marks", [](OpticalBlendsExporter& e) { e.setPrintFiducialMarks(false); } },
        { "dX", [](OpticalBlendsExporter& e) { e.setFiducialMarksDX(250.5); } },
        { "dY", [](OpticalBlendsExporter& e) { e.setFiducialMarksDY(150.5); } },
        { "print width", [](OpticalBlendsExporter& e) { e.setPrintWidth(200); } },
        { "print height", [](OpticalBlendsExporter& e) { e.setPrintHeight(100); } },
        { "brightness", [](OpticalBlendsExporter& e) { e.setBrightnessAdjust(true); } },
        { "clipping", [](OpticalBlendsExporter& e) { e.setClipping(true); } },
        { "random", [](OpticalBlendsExporter& e) { e.setRandomizeHalfetoneingValue(0.5f); } },
        { "lines per mm", [](OpticalBlendsExporter& e) { e.setLinesPerMillimeter(3.0); } },
        { "paper format",
            [](OpticalBlendsExporter& e) { e.setCurrentPaperFormat(QStringLiteral("DIN A5")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.setModified(false);
        auto* e = pipelineExporter<OpticalBlendsExporter>(QStringLiteral("Zorbel"), Exporter::Mode3D);
        ASSERT_NE(e, nullptr);
        // Cleared again after the exporter was fetched, so that the flag can come from c.set
        // alone.
        project.setModified(false);
        QSignalSpy changed(e, &Exporter::settingsChanged);
        c.set(*e);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
        // The same value a second time: the count has to stay at 1.
        c.set(*e);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(OpticalExport, PaperFormatAndPrintSizeFollowEachOther)
{
    OpticalBlendsExporter e(30, nullptr, &project, Exporter::Mode3D);
    QSignalSpy changed(&e, &Exporter::settingsChanged);
    // The width is 297 already, so this is no change and the format stays.
    e.setPrintWidth(297);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(e.getcurrentPaperFormat(), QStringLiteral("DIN A4"));

    // 210 x 210 matches no preset. The width goes into the user-defined entry, while the height of
    // 210 still comes from DIN A4 and isn't stored there.
    e.setPrintWidth(210);
    EXPECT_EQ(e.getcurrentPaperFormat(), QStringLiteral("User defined"));
    EXPECT_EQ(e.getPrintHeight(), 210.0);
    EXPECT_EQ(changed.count(), 1);
    e.setCurrentPaperFormat(QStringLiteral("DIN A5"));
    EXPECT_EQ(e.getPrintWidth(), 210.0);
    EXPECT_EQ(e.getPrintHeight(), 148.0);
    e.setCurrentPaperFormat(QStringLiteral("User defined"));
    EXPECT_EQ(e.getPrintWidth(), 210.0);
    EXPECT_EQ(e.getPrintHeight(), 0.0); // only the width was ever typed

    // A stored width that disagrees with "DIN A4": the table's width keeps the format.
    qtXmlSettings settings;
    // Written by hand, because a format name missing from the table can't be reached through a
    // preset.
    settings.CreateDocument(QStringLiteral("exporter"), QStringLiteral("1"));
    settings.writeTag(QStringLiteral("printWidth"), QStringLiteral("250"));
    settings.writeTag(QStringLiteral("currentPaperFormat"), QStringLiteral("Letter"));
    e.readFromXML(settings);
    EXPECT_EQ(e.getcurrentPaperFormat(), QStringLiteral("Letter"));
    EXPECT_EQ(e.getPrintWidth(), 250.0);
    e.setPrintHeight(99); // "Letter" enters the table as 0 x 0
    EXPECT_EQ(e.getcurrentPaperFormat(), QStringLiteral("User defined"));
    settings.writeTag(QStringLiteral("currentPaperFormat"), QStringLiteral("DIN A4"));
    e.readFromXML(settings);
    // Drops the signals of the setters above. The width then goes from the stored 250 to 297,
    // which is one change and also the table's own width for DIN A4.
    changed.clear();
    e.setPrintWidth(297);
    EXPECT_EQ(e.getcurrentPaperFormat(), QStringLiteral("DIN A4"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(OpticalExport, FactoryMakesItByBothNamesAndOtherModesGetALabel)
{
    for (const char* name : { "Zorbel", "OpticalBlends" }) {
        std::unique_ptr<Exporter> made(project.exporterFactory->getExporter(QString::fromLatin1(name)));
        auto* e = qobject_cast<OpticalBlendsExporter*>(made.get());
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->numericId, 30);
    }
    // In 2D mode the form is a plain label, and the run fails without a box, a blend or a file. A
    // box would fail the test through the fixture's handler.
    OpticalBlendsExporter twoD(30, nullptr, &project, Exporter::Mode2D);
    std::unique_ptr<QWidget> widget(twoD.getControlWidget());
    auto* label = qobject_cast<QLabel*>(widget.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("2D mode not supported."));
    EXPECT_FALSE(twoD.run(&project));
    EXPECT_TRUE(allFiles().isEmpty());
    EXPECT_TRUE(calls.empty());
}

// The ellipse file's lines: which are samples, which are skipped, which reject the file.
TEST_F(OpticalExport, EllipseFilesAreReadLineByLine)
{
    // One addition to a good sample file. A null logged means that no particular message is
    // checked.
    struct Case
    {
        const char* name;
        QByteArray extra; // appended to the tiny projector's grid; "-" removes the file
        bool accepted;
        const char* logged;
    };
    // The number of fields decides first: "prj" and comment lines have too few and are passed
    // over, as are 8 or 10 numbers. A line with nine fields counts as a sample, and a first field
    // that is no number or is negative rejects the whole file.
    const Case cases[] = {
        { "header lines, blank lines, 8 and 10 fields",
            "\n# capture header\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8 9 10\n"
            "1,,2 ,; 3\n",
            true, nullptr },
        { "a bad first field", "x1 0 4 4 5 5 0.4 0.3 0\n", false, "Failed to load blend mask data file: x1" },
        { "a negative first field", "-1 0 4 4 5 5 0.4 0.3 0\n", false,
            "Failed to load blend mask data file: -1" },
        { "a missing file", "-", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearExport();
        calls.clear();
        // Starts from the good grid again, since the previous case appended to the file or removed
        // it.
        writeImi(tiny, grid(record(tiny)));
        if (c.extra == "-")
            QFile::remove(imiPath(tiny));
        else {
            QFile f(imiPath(tiny));
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(c.extra);
        }
        std::vector<UserPrompt::Request> boxes;
        // Takes the place of the fixture's handler, which would count the expected warning as a
        // failure.
        UserPrompt::ScopedHandler answers([&](const UserPrompt::Request& r) {
            boxes.push_back(r);
            return UserPrompt::Ok;
        });
        MessageCatcher log;
        auto e = exporter();
        EXPECT_EQ(e->run(&project), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
            // The samples placed the tiny projector's mask: lit inside, dark in the margin.
            const cv::Mat mask = image(file(QStringLiteral("optical_blend_mask_%1.png").arg(tiny)));
            ASSERT_FALSE(mask.empty());
            EXPECT_NEAR(mask.at<uchar>(mask.rows / 2, mask.cols / 2), 0.7 * 255, 1.0);
            // Pixel 2 lies about 0.17 mm from the edge, well inside the 2 mm margin that the
            // samples leave free.
            EXPECT_EQ(mask.at<uchar>(2, 2), 0);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].icon, UserPrompt::Icon::Warning);
            EXPECT_EQ(boxes[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(boxes[0].text, QStringLiteral("Couldn't find or load the file %1.").arg(imiPath(tiny)));
            // A rejected file stops the run before the verbose folder is made and before the first
            // blend is asked for.
            EXPECT_TRUE(allFiles().isEmpty());
            EXPECT_FALSE(QDir(exportDir).exists(QStringLiteral("verbose")));
            EXPECT_TRUE(calls.empty());
            if (c.logged) {
                EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)))
                    << log.messages().join('\n').toStdString();
            }
        }
    }
}

// List positions, not numbers, pair masks with their blends; the file names carry the numbers.
TEST_F(OpticalExport, ProjectorNumbersOutOfOrderKeepTheirOwnBlends)
{
    // The list now runs big, tiny, small, so position and number no longer go together for the
    // last two.
    std::swap(project.projectors[1], project.projectors[2]);
    ASSERT_EQ(project.projectors[0].num, big);
    ASSERT_EQ(project.projectors[1].num, tiny);
    // Masks of 472 x 425 pixels go through the mutual correction.
    for (const ProjectorData& r : project.projectors)
        writeImi(r.num, grid(r, 40, 36));
    // The same distances as in the sample files just written; otherwise the samples would not fill
    // the mask as planned.
    auto e = exporter(40, 36);
    ASSERT_TRUE(e->run(&project));
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const ProjectorData& r = project.projectors[i];
        SCOPED_TRACE(r.num);
        EXPECT_EQ(calls[i].projector, r.num);
        EXPECT_EQ(calls[i].width, r.res_x);
        EXPECT_EQ(calls[i].height, r.res_y);
        // 0x40 is cleared in each of these runs, 0x20 while brightness is off and 0x02 while
        // clipping is off. With both off this is 0xFF9D.
        EXPECT_EQ(calls[i].flags, 0xFFFF & ~0x40 & ~0x20 & ~0x02);
        const double level = levels.at(r.num) * 255;
        const cv::Mat blend = image(verbose(QStringLiteral("blending_%1.png").arg(r.num)));
        ASSERT_EQ(blend.cols, r.res_x);
        // A level such as 76.5 has to become 76 or 77 in 8 bits, half a step off, which the
        // tolerance of 0.51 just admits.
        EXPECT_NEAR(cv::mean(blend)[0], level, 0.51);
        const cv::Mat mask = image(file(QStringLiteral("optical_blend_mask_%1.png").arg(r.num)));
        ASSERT_EQ(mask.cols, int(40 * kPpm));
        ASSERT_EQ(mask.rows, int(36 * kPpm));
        EXPECT_NEAR(mask.at<uchar>(mask.rows / 2, mask.cols / 2), level, 1.0);
        // The intermediate mask must show the same level in its middle as the final one, so a
        // mix-up of projectors is caught at either stage.
        const cv::Mat before = image(verbose(QStringLiteral("OpticalBlending_temp_%1.png").arg(r.num)));
        EXPECT_NEAR(before.at<uchar>(before.rows / 2, before.cols / 2), level, 1.0);
        EXPECT_TRUE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(r.num))));
    }
    EXPECT_TRUE(QFile::exists(verbose(QStringLiteral("Simulated ScreenResult.png"))));
    EXPECT_TRUE(QFile::exists(verbose(QStringLiteral("Simulated GoldStandandScreen.png"))));
}

// The switches decide the flags; the blends are computed linearly and the gamma comes back, also
// when a generator throws.
TEST_F(OpticalExport, GammaIsOneWhileTheBlendsAreComputed)
{
    project.setGamma(2.2);
    auto e = exporter();
    e->setClipping(true);
    e->setBrightnessAdjust(true);
    project.setModified(false);
    ASSERT_TRUE(e->run(&project));
    ASSERT_EQ(calls.size(), 3u);
    for (const BlendCall& call : calls) {
        EXPECT_EQ(call.gamma, 1.0);
        // With both switches on, 0x20 and 0x02 are set and just 0x40 stays cleared, giving 0xFFBF.
        EXPECT_EQ(call.flags, 0xFFFF & ~0x40);
    }
    EXPECT_EQ(project.getGamma(), 2.2);

    calls.clear();
    throwing = true;
    // The exception leaves run() and the first call is the last one. The gamma must be 2.2 again
    // all the same, so it has to be restored on this way out too.
    EXPECT_THROW(e->run(&project), std::runtime_error);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].gamma, 1.0);
    EXPECT_EQ(project.getGamma(), 2.2);

    // A project at gamma 1 is not touched.
    throwing = false;
    // At gamma 1 there is nothing to switch and switch back, so the run must leave the modified
    // flag alone.
    project.setGamma(1.0);
    project.setModified(false);
    ASSERT_TRUE(e->run(&project));
    EXPECT_FALSE(project.isModified());
}

TEST_F(OpticalExport, GlobalFadeoutQuestionCancelledWritesNothing)
{
    // This value brings up the question that the 0 set in SetUp avoids.
    project.shadingInfos[0]->type = 2;
    project.setGamma(2.2);
    for (UserPrompt::Button answer : { UserPrompt::Cancel, UserPrompt::Ok }) {
        SCOPED_TRACE(UserPrompt::buttonName(answer).toStdString());
        clearExport();
        calls.clear();
        std::vector<UserPrompt::Request> asked;
        // Gives the loop's answer and keeps the request, so that the wording and the default
        // button can be checked.
        UserPrompt::ScopedHandler answers([&](const UserPrompt::Request& r) {
            asked.push_back(r);
            return answer;
        });
        project.setModified(false);
        auto e = exporter();
        project.setModified(false);
        EXPECT_EQ(e->run(&project), answer == UserPrompt::Ok);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Zorbel Exporter"));
        EXPECT_EQ(asked[0].text,
            QStringLiteral(
                "Global fadout is active. Do you want to use global fadeout in your optical masks?"));
        EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
        // A cancelled run stops before the first blend and before the verbose folder is made;
        // after Ok the run goes on for all three projectors.
        if (answer == UserPrompt::Cancel) {
            EXPECT_TRUE(allFiles().isEmpty());
            EXPECT_FALSE(QDir(exportDir).exists(QStringLiteral("verbose")));
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(calls.size(), 3u);
        }
        EXPECT_EQ(project.getGamma(), 2.2);
    }
}

// Distances the raster cannot be made from are refused before anything is computed or written.
TEST_F(OpticalExport, FiducialDistancesOutsideTheRangeAreRefused)
{
    // In the first four pairs one distance is fine and the other is not, so each of the two must
    // be checked by itself. The form's dX box goes up to 10000, so the exporter can't count on the
    // form for its limit.
    const std::pair<double, double> cases[]
        = { { 0.0, 15.0 }, { 20.0, 0.5 }, { 1000.5, 15.0 }, { 20.0, 10000.0 }, { -5.0, -5.0 } };
    // A run that got as far as the blends would switch this gamma to 1 and back, so the unmodified
    // project below shows that the refusal comes earlier.
    project.setGamma(2.2);
    for (const auto& [dX, dY] : cases) {
        SCOPED_TRACE(dX);
        SCOPED_TRACE(dY);
        MessageCatcher log;
        auto e = exporter(dX, dY);
        project.setModified(false);
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(log.contains("sorel.exporters", QStringLiteral("Fiducial distances")));
        EXPECT_TRUE(allFiles().isEmpty());
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(project.isModified());
    }
}

// The samples' print positions are taken over the exact mask area: with 40.5 x 36.5 mm the footprint
// lies symmetric in the raster (margins of 2 mm less the 0.4 mm blur on both sides).
TEST_F(OpticalExport, FractionalFiducialDistancesPlaceTheSamplesExactly)
{
    for (const ProjectorData& r : project.projectors)
        writeImi(r.num, grid(r, 40.5, 36.5));
    auto e = exporter(40.5, 36.5);
    ASSERT_TRUE(e->run(&project));
    const cv::Mat mask = image(file(QStringLiteral("optical_blend_mask_%1.png").arg(small)));
    // 40.5 mm is 478.3 pixels and becomes 478, 36.5 mm is 431.1 and becomes 431. The positions
    // must still be scaled by the exact distances, or the footprint would shift to one side.
    ASSERT_EQ(mask.cols, int(40.5 * kPpm));
    ASSERT_EQ(mask.rows, int(36.5 * kPpm));
    // Counts the black pixels from one edge along the middle row (column true) or the middle
    // column (column false). A line without any light gives its full length, which then fails the
    // comparison with the margin.
    const auto dark = [&](bool column, bool fromEnd) {
        const int n = column ? mask.cols : mask.rows;
        for (int k = 0; k < n; ++k) {
            const int at = fromEnd ? n - 1 - k : k;
            const uchar v = column ? mask.at<uchar>(mask.rows / 2, at) : mask.at<uchar>(at, mask.cols / 2);
            if (v != 0)
                return k;
        }
        return n;
    };
    EXPECT_NEAR(dark(true, false), dark(true, true), 2);
    EXPECT_NEAR(dark(false, false), dark(false, true), 2);
    // 2 mm are 23.6 pixels. The blur of 0.4 mm, about 4.7 pixels, lights part of the margin, which
    // the tolerance of 8 covers.
    EXPECT_NEAR(dark(true, false), 2 * kPpm, 8);
}

// The padded print at 300 dpi, the SVG of the paper's size, and a halftone that carries the mask (of a
// ramp): per 8 x 8 cell the white share of the rasterised SVG is the cell's mean transmission.
TEST_F(OpticalExport, PrintsHaveThePaperSizeAndCarryTheMask)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty())
        GTEST_SKIP() << "rsvg-convert is not installed";
    // A ramp brings nearly all grey levels into the mask, so the halftone is compared at many
    // densities and not at a single one.
    ramp = small;
    auto* e = pipelineExporter<OpticalBlendsExporter>(QStringLiteral("Zorbel"), Exporter::Mode3D);
    ASSERT_NE(e, nullptr);
    for (const ProjectorData& r : project.projectors)
        writeImi(r.num, grid(r, 40, 36));
    e->setExportPath(exportDir);
    e->setFiducialMarksDX(40);
    e->setFiducialMarksDY(36);
    // The comparison is between the mask and its halftone alone, so the marks are left out.
    e->setPrintFiducialMarks(false);
    e->setPrintWidth(60);
    e->setPrintHeight(50);
    project.setModified(false);
    ASSERT_TRUE(e->run(&project));
    // The ruling the halftone used is the exporter's now, and the project knows it changed.
    EXPECT_DOUBLE_EQ(e->getLinesPerMillimeter(), 1.4763779527559056);
    EXPECT_TRUE(project.isModified());

    const int columns = int(40 * kPpm), rows = int(36 * kPpm);
    // The border is cut to whole pixels and added on both sides, which keeps the mask centred. 60
    // mm are 708.7 pixels, less 472 leaves 236.7, so 118 go on each side and the width is 708; the
    // height becomes 425 + 2 * 82 = 589.
    const int width = columns + 2 * int(std::floor((60 * kPpm - columns) / 2));
    const int height = rows + 2 * int(std::floor((50 * kPpm - rows) / 2));
    const QString svg = file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(small));
    const QString padded = file(QStringLiteral("gradientBlendMask_print_%1.png").arg(small));
    const QString raster = QDir(exportDir).filePath(QStringLiteral("rasterised.png"));
    QProcess rsvg;
    // Rendered at the pixel size of the padded PNG, so that the cells of both images cover the
    // same place.
    rsvg.start(QStringLiteral("rsvg-convert"),
        { QStringLiteral("-w"), QString::number(width), QStringLiteral("-h"), QString::number(height),
            QStringLiteral("-o"), raster, svg });
    ASSERT_TRUE(rsvg.waitForFinished(60000));
    ASSERT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();

    int code = 0;
    QString errors;
    // The arguments are the SVG, its raster, the padded mask and the cell size. The script lays
    // the raster on white, so transparent pixels count as white, leaves out cells that don't fit
    // at the right and bottom edge, and prints one JSON object.
    const QString out = runPython(
        QString::fromLatin1(kPrintCheck), { svg, raster, padded, QStringLiteral("8") }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
    const auto mm = [](const QJsonValue& v) { return v.toString().remove(QStringLiteral("mm")).toDouble(); };
    // The size follows the whole pixels and not the paper: 708 pixels are 59.944 mm, not 60.
    EXPECT_NEAR(mm(result["width"]), width * 25.4 / 300, 0.001);
    EXPECT_NEAR(mm(result["height"]), height * 25.4 / 300, 0.001);
    // PNG stores the resolution in whole pixels per metre, so 300 dpi come back as about 299.9994.
    EXPECT_NEAR(result["dpi"].toArray()[0].toDouble(), 300.0, 0.01);
    EXPECT_NEAR(result["dpi"].toArray()[1].toDouble(), 300.0, 0.01);
    EXPECT_EQ(result["size"].toArray()[0].toInt(), width);
    EXPECT_EQ(result["size"].toArray()[1].toInt(), height);
    // A cell has 64 pixels, so 0.03 allows the worst cell to be off by one pixel but not by two.
    EXPECT_LE(result["worst"].toDouble(), 0.03);
    EXPECT_GT(result["levels"].toInt(), 100); // the ramp, not only lit and dark

    // A paper smaller than the mask area: no padded print, the SVG keeps the mask's size.
    e->setCurrentPaperFormat(QStringLiteral("User defined"));
    e->setPrintWidth(30);
    // Left from the first print; it has to go, or its presence would say nothing about the second
    // one.
    QFile::remove(padded);
    // The ruling written back marks the project modified like any edit.
    e->setLinesPerMillimeter(1.47);
    // Cleared after the ruling was set back to 1.47, so the flag and the single signal below
    // belong to finishOpticalBlends().
    project.setModified(false);
    QSignalSpy changed(e, &Exporter::settingsChanged);
    // Makes the prints alone, from the masks the run above left in the folder.
    ASSERT_TRUE(e->finishOpticalBlends());
    EXPECT_DOUBLE_EQ(e->getLinesPerMillimeter(), 1.4763779527559056);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    EXPECT_FALSE(QFile::exists(padded));
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        f.readAll().contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(columns).arg(rows).toLatin1()));
}

// A mask this run could not write is not printed from an older file; the others are.
TEST_F(OpticalExport, AMaskNotWrittenGetsNoPrintFiles)
{
    const QString blocked = QStringLiteral("optical_blend_mask_%1.png").arg(small);
    // A folder under the mask's name blocks the file, and with a folder inside it can't be removed
    // as an empty one either.
    ASSERT_TRUE(QDir(exportDir).mkpath(blocked + QStringLiteral("/old")));
    MessageCatcher log;
    auto e = exporter();
    // Larger than the mask of 20 x 15 mm, as a smaller paper would give no padded print for the
    // other projectors.
    e->setPrintWidth(30);
    e->setPrintHeight(25);
    // One mask that couldn't be written makes the whole run fail, though the other two are
    // finished and printed.
    EXPECT_FALSE(e->run(&project));
    for (int num : { big, tiny }) {
        EXPECT_TRUE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(num))));
        EXPECT_TRUE(QFile::exists(file(QStringLiteral("gradientBlendMask_print_%1.png").arg(num))));
    }
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(small))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("gradientBlendMask_print_%1.png").arg(small))));
    EXPECT_TRUE(log.contains("sorel.exporters", QStringLiteral("gets no print files")));
}

// A mask that could not be written this run leaves the older file of its name in the folder; that one
// is not printed. Only the noisy mask outgrows the size limit, so the others and their prints are made.
TEST_F(OpticalExport, AnOlderMaskIsNotPrinted)
{
    noisy = big;
    const QString stale = file(QStringLiteral("optical_blend_mask_%1.png").arg(big));
    // A valid picture of exactly the mask's size, 236 x 177 pixels, so nothing but its age would
    // keep it from being printed.
    const cv::Mat old(int(15 * kPpm), int(20 * kPpm), CV_8UC1, cv::Scalar(200));
    ASSERT_TRUE(ImagingTools::imWrite(stale, old));
    const QByteArray oldBytes = read(QStringLiteral("optical_blend_mask_%1.png").arg(big));
    auto e = exporter();
    e->setPrintFiducialMarks(false);
    e->setLinesPerMillimeter(0.5); // no halftone: small prints
    e->setPrintWidth(30);
    e->setPrintHeight(25);
    MessageCatcher log;
    bool result = true;
    {
        // The block ends the limit right after the run, before the checks read files or write
        // their own output. The flat masks compress to well under 16 KB, the noisy one doesn't.
        const FileSizeLimit limit(16 * 1024);
        result = e->run(&project);
    }
    EXPECT_FALSE(result);
    // Compared byte for byte: the failed write must neither shorten nor replace the older file.
    EXPECT_EQ(read(QStringLiteral("optical_blend_mask_%1.png").arg(big)), oldBytes);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("gradientBlendMask_print_%1.png").arg(big))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(big))));
    for (int num : { small, tiny }) {
        EXPECT_TRUE(QFile::exists(file(QStringLiteral("gradientBlendMask_print_%1.png").arg(num))));
        EXPECT_TRUE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(num))));
    }
    EXPECT_TRUE(log.contains("sorel.exporters",
        QStringLiteral("The optical mask of projector %1 was not written; it gets no print files.")
            .arg(big)));
}

// The prints made on their own from the folder: a mask that cannot be read (no image, a folder) is
// skipped.
TEST_F(OpticalExport, UnreadableMasksAreSkippedWhenPrinting)
{
    auto e = exporter();
    e->setPrintFiducialMarks(true);
    // The one readable mask; its print shows that the two bad ones are skipped and don't end the
    // loop.
    const cv::Mat grey(int(15 * kPpm), int(20 * kPpm), CV_8UC1, cv::Scalar(128));
    ASSERT_TRUE(ImagingTools::imWrite(file(QStringLiteral("optical_blend_mask_%1.png").arg(big)), grey));
    QFile junk(file(QStringLiteral("optical_blend_mask_%1.png").arg(small)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a png");
    // Closed here so that the text is on disk before the exporter opens the file.
    junk.close();
    ASSERT_TRUE(QDir(exportDir).mkpath(QStringLiteral("optical_blend_mask_%1.png/folder").arg(tiny)));
    MessageCatcher log;
    // Called without a run, so the masks are taken as they lie in the folder. A skipped mask makes
    // the result false.
    EXPECT_FALSE(e->finishOpticalBlends());
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(big))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(small))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("opticalMaskSVG_print_%1.svg").arg(tiny))));
    // One message for the file that is no image and one for the folder.
    EXPECT_EQ(log.count(QStringLiteral("Could not read the optical mask")), 2);
}

// Ok in the export dialog stores the edit and exports; Cancel keeps the edit and writes nothing.
TEST_F(OpticalExport, DialogOkExportsAndCancelWritesNothing)
{
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        clearExport();
        calls.clear();
        // A new exporter for each round starts with clipping off, so the tick turns it on both
        // times.
        auto e = exporter();
        editorclicks::answerExportDialog<QCheckBox>(*e, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "cb_clipping", editorclicks::tick);
        // Checked for both buttons: the tick goes to the exporter at once, so Cancel doesn't take
        // it back.
        EXPECT_TRUE(e->isClippingEnabled());
        if (ok) {
            ASSERT_EQ(calls.size(), 3u);
            // The ticked clipping sets 0x02 again, while 0x20 stays cleared because brightness is
            // still off. The export thus ran with the edit made in the dialog.
            EXPECT_EQ(calls[0].flags, 0xFFFF & ~0x40 & ~0x20);
            for (int num : { big, small, tiny })
                EXPECT_TRUE(QFile::exists(file(QStringLiteral("optical_blend_mask_%1.png").arg(num))));
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(allFiles().isEmpty());
        }
    }
}

} // namespace
