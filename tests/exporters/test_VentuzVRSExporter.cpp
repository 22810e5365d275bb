/*
 * Runs the exporter on small projects and checks the .vrs files it leaves behind. A run asks about
 * rotated cutting rectangles in 2D mode, needs a file name, takes an existing setup or starts a
 * new one, and gives the output with each projector's system id a freshly sampled point grid. The
 * tests cover the grid sizes, the mapping from projector number to id, the settings in XML, and
 * the cases in which run() returns false. Questions are answered by Answers and error messages are
 * counted by MessageCatcher. The last test checks the binary point list on its own, without a
 * project.
 */
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/VentuzVRSExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/VentuzVRSFixture.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty file, which
// is one of the cases below.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The names come in the order of the table, whatever the order in which the flags were combined:
// Cancel | Ok gives "Ok+Cancel". No flag gives an empty string, and a flag outside the table is
// left out.
QString buttonNames(int buttons)
{
    const std::pair<UserPrompt::Button, const char*> names[] = { { UserPrompt::Ok, "Ok" },
        { UserPrompt::Save, "Save" }, { UserPrompt::Yes, "Yes" }, { UserPrompt::No, "No" },
        { UserPrompt::Cancel, "Cancel" }, { UserPrompt::Discard, "Discard" } };
    QStringList shown;
    for (const auto& [button, name] : names)
        if (buttons & button)
            shown << name;
    return shown.join('+');
}

// Answers every question with answer and keeps "title|text|buttons|default button" of each.
struct Answers
{
    // The handler keeps this pointer and appends to asked, so the object has to stay where it was
    // constructed.
    explicit Answers(UserPrompt::Button answer)
        : scope([this, answer](const UserPrompt::Request& r) {
            asked << QStringList { r.title, r.text, buttonNames(r.buttons), buttonNames(r.defaultButton) }
                         .join('|');
            return answer;
        })
    {
    }
    // Must stay declared before scope: members are destroyed in reverse order, so the handler is
    // gone before the list it writes to.
    QStringList asked;
    UserPrompt::ScopedHandler scope;
};

const char* const kRotationQuestion
    = "Ventuz Exporter|Cutting rectangles must be unrotated for Ventuz Frustum export work properly.\n"
      "Use Extras->Layout Cutting Rectangles to fix this problem.\n"
      "Do you want continue export?|Ok+Cancel|Cancel";

} // namespace

TEST_F(VentuzVRSTest, PatchesOnlyTheLayersOfAHandWrittenSetup)
{
    // A second copy that no exporter touches, to compare the patched file with.
    const QString original = writeSetup("original.vrs", kVentuzVRSSetup);
    const QString path = writeSetup("hall.vrs", kVentuzVRSSetup);
    VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    exporter.setVRSFileName(path);
    ASSERT_TRUE(exporter.run(&project));

    // Grids 3·dim − 2: 7 x 4, 4 x 4, 10 x 7. The later "1.1.1" takes the layer, the earlier keeps its
    // old one; "1.1.2" patches its last layer; "1.1.3" is new.
    EXPECT_EQ(summary(path),
        Lines({ "RenderSetup http://www.ventuz.com/RenderSetup/1.0/", "1.1.1: 0/0/12/0", "1.1.1: 6/3/1272/28",
            "1.1.2: -/-/-/- 3/3/732/16", "1.1.3: 9/6/3162/70" }));
    // The output 1.1.3 is named because it has no counterpart in the original.
    EXPECT_EQ(sameBesideLayers(original, path, { "1.1.3" }), "same");
    EXPECT_EQ(checkPoints(path, "1.1.1", big, true, 7, 4), "ok");
    EXPECT_EQ(checkPoints(path, "1.1.2", small, true, 4, 4), "ok");
    EXPECT_EQ(checkPoints(path, "1.1.3", tiny, true, 10, 7), "ok");
    // Another run finds the same outputs and replaces the points in place.
    const QByteArray once = contents(path);
    ASSERT_TRUE(exporter.run(&project));
    EXPECT_EQ(contents(path), once);
}

TEST_F(VentuzVRSTest, ModeOneIsTheCuttingGridEveryOtherTheSquareCameraGrid)
{
    // Unequal sides tell the two grids apart. In 2D this gives 3 * 5 - 2 = 13 by 3 * 9 - 2 = 25,
    // or 325 points and 14637 bytes. The other modes use dim_x for both sides: 13 x 13, or 169
    // points and 7617 bytes.
    record(big).dim_x = 5;
    record(big).dim_y = 9;
    // A grid sampled from the wrong chain shows.
    cameraOf = separateWarpChains(project, { big, small, tiny }, forwards, inverses);
    const struct
    {
        int mode;
        bool twoD;
        const char* first;
    } modes[] = { { Exporter::Mode2D, true, "1.1.1: 12/24/14637/325" },
        { Exporter::Mode3D, false, "1.1.1: 12/12/7617/169" },
        { Exporter::ModeNone, false, "1.1.1: 12/12/7617/169" } };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // A name of its own for each mode, so that every run starts without a file and creates
        // one.
        const QString path = QDir(projectFolder).filePath(QStringLiteral("mode%1.vrs").arg(m.mode));
        VentuzVRSExporter exporter(17, nullptr, &project, m.mode);
        exporter.setVRSFileName(path);
        // A rotated rectangle is asked about only in mode 1.
        setCutting(tiny, 0.4, 0.5, 15.0, 0.6, 0.9);
        Answers answers(UserPrompt::Ok);
        ASSERT_TRUE(exporter.run(&project));
        EXPECT_EQ(answers.asked, m.twoD ? QStringList { kRotationQuestion } : QStringList());
        const Lines lines = summary(path);
        // The root element and one output per projector; fatal, because the lines are indexed
        // below.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "RenderSetup http://www.ventuz.com/RenderSetup/1.0/");
        EXPECT_EQ(lines[1], m.first);
        EXPECT_EQ(checkPoints(path, "1.1.1", big, m.twoD, 13, m.twoD ? 25 : 13), "ok");
        // This projector has 2 x 2, so both kinds of grid come out as 4 x 4 and only the sampled
        // points differ.
        EXPECT_EQ(checkPoints(path, "1.1.2", small, m.twoD, 4, 4), "ok");
    }
}

TEST_F(VentuzVRSTest, SystemIdsByProjectorNumber)
{
    const QString path = QDir(projectFolder).filePath("ids.vrs");
    const struct
    {
        QStringList ids;
        Lines outputs;
    } cases[] = {
        // Empty ids give "1.1." and number + 1.
        { { "", "", "" }, { "1.1.1", "1.1.2", "1.1.3" } },
        // One id twice: both write into one output, the later projector's layer replacing the points.
        { { "A", "A", "" }, { "A", "1.1.3" } },
        // A number past the list's end takes the default.
        { { "X" }, { "X", "1.1.2", "1.1.3" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.join(',').toStdString());
        // A run keeps outputs it does not know, so the ids of the previous case would remain in
        // the file.
        QFile::remove(path);
        VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
        exporter.setVRSFileName(path);
        exporter.outputInfos = c.ids;
        ASSERT_TRUE(exporter.run(&project));
        EXPECT_EQ(outputs(path), c.outputs);
    }
    // The file of the last case is still there, with projector 0 as X.
    EXPECT_EQ(summary(path).at(1), "X: 6/3/1272/28");
    VentuzVRSExporter shared(17, nullptr, &project, Exporter::Mode2D);
    shared.setVRSFileName(path);
    shared.outputInfos = QStringList { "A", "A" };
    QFile::remove(path);
    ASSERT_TRUE(shared.run(&project));
    // The 16 points are projector 1's 4 x 4 grid. Projector 0 wrote its 28 points into A first and
    // they were replaced.
    EXPECT_EQ(summary(path).at(1), "A: 3/3/732/16");
    EXPECT_EQ(checkPoints(path, "A", small, true, 4, 4), "ok");
}

TEST_F(VentuzVRSTest, TheListFollowsTheLargestNumber)
{
    // Numbers 0 and 2 with 1 deleted: entry 2 belongs to projector 2.
    ProjectorData gone = project.getProjectorDataByNum(small);
    project.delProjector(&gone);
    // Deleting reloads the records.
    record(big).dim_x = 3;
    record(big).dim_y = 2;
    record(tiny).dim_x = 4;
    record(tiny).dim_y = 3;
    VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    // Two projectors but three entries: the length is the largest number plus one, so that a
    // projector's number can be used as its index.
    ASSERT_EQ(exporter.outputInfos, QStringList({ "", "", "" }));
    exporter.outputInfos[tiny] = "T";
    EXPECT_EQ(exporter.systemId(tiny), "T");
    EXPECT_EQ(exporter.systemId(big), "1.1.1");
    const QString path = QDir(projectFolder).filePath("gaps.vrs");
    exporter.setVRSFileName(path);
    ASSERT_TRUE(exporter.run(&project));
    const Lines lines = summary(path);
    // The first line describes the root element and is skipped. The deleted projector 1 leaves no
    // output, and its entry in the list is simply unused.
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), Lines({ "1.1.1: 6/3/1272/28", "T: 9/6/3162/70" }));

    // New projectors (the gap filled, then number 3): one signal, the list one longer, the others kept.
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    project.addChannel(32, 32);
    project.addChannel(32, 32);
    ASSERT_EQ(project.projectors.back().num, 3);
    emit project.databaseChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(exporter.outputInfos, QStringList({ "", "", "T", "" }));
    // The list already has the right length, so a second notification changes nothing and emits
    // nothing.
    emit project.databaseChanged();
    EXPECT_EQ(changed.count(), 1);

    // A null project is allowed at construction and gives an empty list.
    VentuzVRSExporter alone(17, nullptr, nullptr, Exporter::Mode2D);
    EXPECT_TRUE(alone.outputInfos.isEmpty());
}

TEST_F(VentuzVRSTest, SettingsReadWriteAndDefaults)
{
    VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(exporter.numericId, 17);
    EXPECT_TRUE(exporter.vrsFileName.isEmpty());
    EXPECT_EQ(exporter.outputInfos.size(), 3);

    // Missing keys: empty name, empty list, whatever the projector count; nothing emitted.
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    qtXmlSettings empty;
    setDocument(empty, "<exporter/>");
    // The three entries made by the constructor are dropped, not kept as defaults. Reading does
    // not fit the list to the project; that happens at the next databaseChanged.
    exporter.readFromXML(empty);
    EXPECT_TRUE(exporter.vrsFileName.isEmpty());
    EXPECT_TRUE(exporter.outputInfos.isEmpty());

    qtXmlSettings doc;
    setDocument(doc,
        R"(<exporter><vrsFileName>/shows/hall.vrs</vrsFileName><outputInfos><outputInfo systemId="2.1.1"/>)"
        R"(<outputInfo/><outputInfo systemId="B"/></outputInfos></exporter>)");
    exporter.readFromXML(doc);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(exporter.vrsFileName, "/shows/hall.vrs");
    EXPECT_EQ(exporter.outputInfos, QStringList({ "2.1.1", "", "B" }));

    // Written back into an element holding an older list: one group, entries in order.
    exporter.outputInfos << "D";
    qtXmlSettings out;
    setDocument(out, R"(<exporter><outputInfos><outputInfo systemId="old"/></outputInfos></exporter>)");
    exporter.writeToXML(out);
    // The old group has to be replaced. Appending would leave two groups here, with the entry
    // "old" still in the file.
    EXPECT_EQ(out.getNumTags("outputInfos"), 1);
    // Starts with three empty entries of its own, so four entries after reading show that the list
    // was replaced as a whole.
    VentuzVRSExporter back(17, nullptr, &project, Exporter::Mode2D);
    back.readFromXML(out);
    EXPECT_EQ(back.vrsFileName, "/shows/hall.vrs");
    EXPECT_EQ(back.outputInfos, QStringList({ "2.1.1", "", "B", "D" }));

    // The name signals only on a change, as does the list.
    exporter.setVRSFileName("/shows/hall.vrs");
    EXPECT_EQ(changed.count(), 0);
    exporter.setVRSFileName("/shows/other.vrs");
    exporter.setOutputInfos({ "2.1.1", "", "B", "D" });
    // The one signal is from the new name; the list passed in equals the stored one.
    EXPECT_EQ(changed.count(), 1);
    exporter.setOutputInfos({ "2.1.1", "C", "B", "D" });
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(VentuzVRSTest, ThreeEntriesForFourProjectorsUntilTheDatabaseChanges)
{
    project.addChannel(32, 32);
    const int fourth = project.projectors.back().num;
    // The new projector needs a grid size and a warp of its own, otherwise the run would leave it
    // out and return false.
    record(fourth).dim_x = 2;
    record(fourth).dim_y = 2;
    forwards[fourth] = std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity());
    // The identity is its own inverse, so one object serves both directions.
    inverses[fourth] = forwards[fourth];
    // Called again after the two entries were added, because the fixture's earlier call could not
    // include them.
    installWarps();
    VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode3D);
    qtXmlSettings doc;
    setDocument(doc,
        R"(<exporter><outputInfos><outputInfo systemId="a"/><outputInfo systemId="b"/>)"
        R"(<outputInfo systemId="c"/></outputInfos></exporter>)");
    exporter.readFromXML(doc);
    // Reading keeps the three entries of the file although there are four projectors now.
    EXPECT_EQ(exporter.outputInfos.size(), 3);
    const QString path = QDir(projectFolder).filePath("four.vrs");
    exporter.setVRSFileName(path);
    ASSERT_TRUE(exporter.run(&project));
    // Projector 3 lies past the end of the list and gets the default id, 1.1.4. Only the
    // notification below gives it an entry, an empty one at the end.
    EXPECT_EQ(outputs(path), Lines({ "a", "b", "c", "1.1." + std::to_string(fourth + 1) }));
    emit project.databaseChanged();
    EXPECT_EQ(exporter.outputInfos, QStringList({ "a", "b", "c", "" }));
}

TEST_F(VentuzVRSTest, ASetupItCannotTakeStaysByteForByte)
{
    const struct
    {
        const char* name;
        QByteArray text;
    } files[] = {
        { "malformed", QByteArray(kVentuzVRSSetup).replace("</Machines>", "</Machine>") },
        { "entities",
            QByteArray("<?xml version=\"1.0\"?><!DOCTYPE RenderSetup [<!ENTITY e \"x\">]>"
                       "<RenderSetup><Shaping>&e;</Shaping></RenderSetup>") },
        { "truncated", QByteArray(kVentuzVRSSetup).left(300) },
        { "empty", QByteArray() },
    };
    // The first and third text are not well-formed XML, the second is well-formed but uses an
    // entity declared in its own document type. The empty file counts as a setup that cannot be
    // read, unlike a missing file, for which a run creates a new one.
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = writeSetup(QStringLiteral("%1.vrs").arg(f.name), f.text);
        VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
        exporter.setVRSFileName(path);
        MessageCatcher messages;
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_EQ(contents(path), f.text);
        // Exactly one message that names the file, so the failure is neither silent nor reported
        // twice.
        EXPECT_EQ(messages.count(path), 1);
    }
    // A folder in the file's place cannot be read either, and stays a folder.
    const QString folder = QDir(projectFolder).filePath("folder.vrs");
    ASSERT_TRUE(QDir().mkpath(folder));
    VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    exporter.setVRSFileName(folder);
    MessageCatcher messages;
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(messages.count(folder), 1);
}

TEST_F(VentuzVRSTest, AFileThatCannotBeSavedIsReportedAndNoFolderMade)
{
    const QString missing = QDir(projectFolder).filePath("no-such-folder");
    VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    exporter.setVRSFileName(QDir(missing).filePath("hall.vrs"));
    MessageCatcher messages;
    // A missing file alone is no error, as a run can create it. Here the folder is missing as
    // well, so the result cannot be saved, and the run must not create the folder to make it work.
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(messages.count(QDir(missing).filePath("hall.vrs")), 1);
}

TEST_F(VentuzVRSTest, AProjectorWithoutAGridIsLeftOut)
{
    const struct
    {
        const char* what;
        int mode;
        // Called after the loop has restored warps and grid sizes, so that each case breaks one
        // thing only.
        std::function<void()> spoil;
    } cases[] = {
        { "2D without warp", Exporter::Mode2D, [this] { dropWarps(small); } },
        { "3D without warp", Exporter::Mode3D, [this] { dropWarps(small); } },
        { "2D grid 0 x 0", Exporter::Mode2D, [this] { record(small).dim_x = record(small).dim_y = 0; } },
        { "3D grid 0", Exporter::Mode3D, [this] { record(small).dim_x = 0; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case broke; without this, dropped warps would make the later
        // cases fail for the wrong reason.
        installWarps();
        record(small).dim_x = record(small).dim_y = 2;
        c.spoil();
        const QString path = writeSetup("spoilt.vrs", kVentuzVRSSetup);
        VentuzVRSExporter exporter(17, nullptr, &project, c.mode);
        exporter.setVRSFileName(path);
        MessageCatcher messages;
        // One projector left out makes the whole run return false, even though the file is still
        // written for the others.
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_EQ(messages.count(QStringLiteral("Ventuz VRS, projector %1").arg(small)), 1);
        // Its old layers stay; the others are written.
        const Lines lines = summary(path);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], "1.1.2: -/-/-/- -/-/-/-");
        // In 2D projector 0 has 7 x 4 points, in 3D 7 x 7 = 49 points and 49 * 45 + 12 = 2217
        // bytes. Projector 2 goes from 10 x 7 to 10 x 10 in the same way.
        EXPECT_EQ(lines[2], c.mode == Exporter::Mode2D ? "1.1.1: 6/3/1272/28" : "1.1.1: 6/6/2217/49");
        EXPECT_EQ(lines[4], c.mode == Exporter::Mode2D ? "1.1.3: 9/6/3162/70" : "1.1.3: 9/9/4512/100");
    }
}

TEST_F(VentuzVRSTest, QuestionsAndTheFileName)
{
    const QString path = writeSetup("asked.vrs", kVentuzVRSSetup);
    // A quarter turn counts as rotated too, and one such projector is enough for the question. The
    // setting holds for all blocks that use this project.
    setCutting(small, 0.5, 0.5, 90.0, 1.0, 1.0);
    {
        // Cancel (also an unattended run's default): false, the file untouched.
        Answers answers(UserPrompt::Cancel);
        VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
        exporter.setVRSFileName(path);
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_EQ(answers.asked, QStringList { kRotationQuestion });
        EXPECT_EQ(contents(path), QByteArray(kVentuzVRSSetup));
    }
    {
        // No file: the notice, false; the question comes first.
        Answers answers(UserPrompt::Ok);
        VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
        EXPECT_FALSE(exporter.run(&project));
        // The question about rotation is answered with Ok so that the run gets as far as checking
        // the name. The notice offers only Ok, and the run ends there.
        EXPECT_EQ(answers.asked,
            QStringList({ kRotationQuestion,
                "Ventuz Exporter|A valid VRS file must be defined for patching.|Ok|Ok" }));
    }
    {
        Answers answers(UserPrompt::Ok);
        VentuzVRSExporter exporter(17, nullptr, &project, Exporter::Mode2D);
        exporter.setVRSFileName(path);
        EXPECT_TRUE(exporter.run(&project));
        // With a file name set, Ok leads straight on to the export: no second question, and the
        // file is rewritten despite the rotated rectangle.
        EXPECT_EQ(answers.asked.size(), 1);
        EXPECT_NE(contents(path), QByteArray(kVentuzVRSSetup));
    }
    {
        // No projectors: true, the file untouched.
        SorelProject bare;
        const QString other = writeSetup("bare.vrs", kVentuzVRSSetup);
        VentuzVRSExporter exporter(17, nullptr, &bare, Exporter::Mode2D);
        exporter.setVRSFileName(other);
        EXPECT_TRUE(exporter.run(&bare));
        EXPECT_EQ(contents(other), QByteArray(kVentuzVRSSetup));
    }
}

TEST(VentuzVRSPointList, RecordsAndRefusals)
{
    using amath::Avec2;
    const std::vector<Avec2<double>> positions { { 0.25, 0.5 }, { 1.0 / 3.0, 1.0 } };
    const std::vector<Avec2<double>> uvs { { 0.0, 0.0 }, { 1.0, 0.0 } };
    // Two points in one row. Positions are fractions of the 1920 x 1080 output and are scaled to
    // pixels in the list; texture coordinates are taken over as they are.
    const QByteArray bytes = VentuzVRSExporter::pointList(positions, uvs, 2, 1, 1920, 1080);
    ASSERT_EQ(bytes.size(), 12 + 2 * 45);
    // Copied with memcpy because the values are not aligned: records are 45 bytes long, so the
    // second one starts at the odd offset 57.
    const auto word = [&](int at) {
        quint32 v = 0;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    const auto single = [&](int at) {
        float v = 0;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    // The length is given because the literal contains zero bytes; without it the array would end
    // at the first of them.
    EXPECT_EQ(bytes.left(12), QByteArray("Poin\x01\0\0\0\x02\0\0\0", 12));
    const int second = 12 + 45;
    EXPECT_EQ(bytes.mid(second, 8), QByteArray("Poin\x01\0\0\0", 8));
    // A third of 1920, so 640, compared as a float because that is what the list stores.
    EXPECT_EQ(single(second + 8), float(1920.0 / 3.0));
    EXPECT_EQ(single(second + 12), 1080.0f);
    EXPECT_EQ(single(second + 16), 1.0f);
    EXPECT_EQ(single(second + 20), 0.0f);
    EXPECT_EQ(bytes.mid(second + 24, 12), QByteArray(12, '\0'));
    EXPECT_EQ(word(second + 36), 5u);
    EXPECT_EQ(word(second + 40), 5u);
    EXPECT_EQ(bytes.at(second + 44), '\0');
    // The first record starts right after the 12 bytes at the front: 0.25 * 1920 = 480.
    EXPECT_EQ(single(12 + 8), 480.0f);

    // Empty grids and short lists give no list.
    const struct
    {
        int columns, rows;
        size_t points;
    } refused[] = { { 0, 1, 2 }, { 1, 0, 2 }, { -2, -2, 2 }, { 2, 2, 2 }, { 3, 1, 2 } };
    // The case -2 x -2 is what a grid size of 0 leads to, as 3 * 0 - 2 = -2. Its product is 4, so
    // the sides have to be looked at one by one. The last two cases need 4 and 3 points but get
    // only 2.
    for (const auto& r : refused) {
        const std::vector<Avec2<double>> some(positions.begin(), positions.begin() + long(r.points));
        EXPECT_TRUE(VentuzVRSExporter::pointList(some, some, r.columns, r.rows, 1, 1).isEmpty())
            << r.columns << " x " << r.rows;
    }
}
