/*
 * Checks the MXWendler exporter against a project of small projectors: its defaults and stored
 * settings, its editor, the export dialog and the files it writes. The fixture prepares full-frame
 * cutting rectangles, a test changes what it needs, and the exporter then runs into the fixture's
 * export folder. Questions takes the place of the user; it has to exist before run is called, and
 * its list shows whether the exporter asked. A cut projector leads to one question, and the answer
 * decides whether files appear. A second fixture repeats that check with projector numbers that
 * have gaps.
 */
#include "exporters/mediaservers/MXWendlerExporter.h"

#include "core/blending/DitherNoise.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/widgets/MXWendlerEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/ThreeUnitFixture.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Small images keep the pixel-warped maps and blend images quick.
void shrink(SorelProject& project)
{
    for (ProjectorData& record : project.projectors) {
        record.res_x = 32;
        record.res_y = 20;
    }
}

// Answers every question with `answer` and keeps the requests.
struct Questions
{
    // The handler captures this and writes into asked, so an instance has to stay where it was
    // built for as long as the handler is installed.
    explicit Questions(UserPrompt::Button answer)
        : handler([this, answer](const UserPrompt::Request& r) {
            asked.push_back(r);
            return answer;
        })
    {
    }
    // Declared before the handler: members are destroyed in reverse order, so the list outlives
    // the handler that appends to it.
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler;
};

class MXWendlerTest : public ExportTest
{
protected:
    // The base SetUp comes first because shrink and setCutting work on the project it prepares. A
    // rectangle centred at 0.5, 0.5 with size 1 by 1 covers the whole frame, for which no question
    // is expected.
    void SetUp() override
    {
        ExportTest::SetUp();
        shrink(project);
        for (int num : { big, small, tiny })
            setCutting(num, 0.5, 0.5, 0.0, 1.0, 1.0);
    }
    std::unique_ptr<MXWendlerExporter> exporter(int mode = Exporter::Mode2D)
    {
        auto e = std::make_unique<MXWendlerExporter>(7, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }
};

// The bytes of every file in a folder, by name.
std::map<QString, QByteArray> contents(const QString& folder)
{
    std::map<QString, QByteArray> result;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        result[name] = fileBytes(QDir(folder).filePath(name));
    return result;
}

} // namespace

// Each case cuts some projectors, fixes the answer in advance and compares three things: the
// number of questions, the return value of run and the files left. Two cut projectors still give
// one question, and Cancel leaves the folder empty.
TEST_F(MXWendlerTest, CuttingRectanglesAskOnceAndOnlyOkExports)
{
    const struct
    {
        const char* name;
        // An empty list leaves all rectangles full. The 1e-12 rows demand double precision with no
        // tolerance of that size: in float, 0.5 + 1e-12 would round back to 0.5 and the question
        // would be missed.
        std::vector<std::array<double, 5>> cuts; // projector index, x, y, width, height
        UserPrompt::Button answer;
        int questions;
        bool exported;
    } cases[] = {
        { "all full", {}, UserPrompt::Cancel, 0, true },
        { "two cut, Ok", { { 0, 0.4, 0.5, 0.8, 1.0 }, { 2, 0.5, 0.5, 0.5, 0.5 } }, UserPrompt::Ok, 1, true },
        { "two cut, Cancel", { { 0, 0.4, 0.5, 0.8, 1.0 }, { 2, 0.5, 0.5, 0.5, 0.5 } }, UserPrompt::Cancel, 1,
            false },
        { "a corner 1e-12 off", { { 1, 0.5 + 1e-12, 0.5, 1.0, 1.0 } }, UserPrompt::Cancel, 1, false },
        { "a corner 1e-12 off, Ok", { { 1, 0.5, 0.5 - 1e-12, 1.0, 1.0 } }, UserPrompt::Ok, 1, true },
    };
    const int numbers[] = { big, small, tiny };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied and made again so that files of an earlier case cannot count for
        // this one.
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // The cases share one project, so the cuts of the previous case are undone before new ones
        // are set.
        for (int num : numbers)
            setCutting(num, 0.5, 0.5, 0.0, 1.0, 1.0);
        for (const auto& cut : c.cuts)
            setCutting(numbers[int(cut[0])], cut[1], cut[2], 0.0, cut[3], cut[4]);
        Questions questions(c.answer);
        EXPECT_EQ(exporter()->run(&project), c.exported);
        ASSERT_EQ(int(questions.asked.size()), c.questions);
        if (c.questions) {
            const UserPrompt::Request& r = questions.asked[0];
            EXPECT_EQ(r.icon, UserPrompt::Icon::Warning);
            EXPECT_EQ(r.title, QStringLiteral("MXWendler Exporter"));
            EXPECT_TRUE(r.text.startsWith(QStringLiteral(
                "Cutting rectangles are used, which is currently not supported by MXWendler.\n")));
            EXPECT_TRUE(r.text.endsWith(QStringLiteral("\nDo you want continue export?")));
            EXPECT_EQ(r.buttons, UserPrompt::Ok | UserPrompt::Cancel);
            EXPECT_EQ(r.defaultButton, UserPrompt::Cancel);
        }
        // Three projectors with four files each, a warp map, a blend image, a black level image
        // and a cutting table, make 12.
        if (c.exported)
            EXPECT_EQ(files().size(), 12) << files().join(' ').toStdString();
        else
            EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    }
}

TEST_F(MXWendlerTest, FilesAreTheGeneralExportsInPixelWarpedColourForm)
{
    const QString generalDir = QDir(projectFolder).filePath(QStringLiteral("general"));
    QDir().mkpath(generalDir);
    GenericExporter general(nullptr, &project, Exporter::Mode2D);
    // These are the values a new MXWendlerExporter reports for itself in
    // SettingsDefaultsAndRoundTrip. If its defaults change, both places have to follow.
    general.setWarpType(3);
    general.setShadingType(1);
    general.setBlending(true);
    general.setClipping(true);
    general.setBlackLevelAdjust(true);
    general.setExportPath(generalDir);
    DitherNoise::seed(11);
    ASSERT_TRUE(general.run(&project));

    // Seeded again with the same number, so both runs draw the same noise; carrying on from the
    // first run could make dithered pixels differ.
    DitherNoise::seed(11);
    ASSERT_TRUE(exporter()->run(&project));
    const auto ours = contents(exportDir);
    EXPECT_EQ(files(),
        QStringList({ "blackLevelAdjust_0.png", "blackLevelAdjust_1.png", "blackLevelAdjust_2.png",
            "blending_0.png", "blending_1.png", "blending_2.png", "cutting_0.csv", "cutting_1.csv",
            "cutting_2.csv", "warpmap_0.png", "warpmap_1.png", "warpmap_2.png" }));
    // Compared inside EXPECT_TRUE, so a failure reports false and not the binary contents of
    // twelve files.
    EXPECT_TRUE(ours == contents(generalDir));
}

TEST_F(MXWendlerTest, OnlyTheTwoDimensionalModeIsOffered)
{
    for (int mode : { Exporter::ModeNone, Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        SCOPED_TRACE(mode);
        auto e = exporter(mode);
        EXPECT_EQ(e->supportedMappingModes(), 1);
        std::unique_ptr<QWidget> widget(e->getControlWidget());
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("3D mode not supported."));
        // A cut is set and Ok prepared, so a refusal cannot be blamed on the question. The empty
        // list shows that the mode stops the run before the cutting rectangles are asked about.
        setCutting(big, 0.4, 0.5, 0.0, 0.8, 1.0);
        Questions questions(UserPrompt::Ok);
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(questions.asked.empty());
        EXPECT_TRUE(files().isEmpty());
    }
    std::unique_ptr<QWidget> editor(exporter()->getControlWidget());
    EXPECT_NE(qobject_cast<MXWendlerEditor*>(editor.get()), nullptr);
}

TEST_F(MXWendlerTest, SettingsDefaultsAndRoundTrip)
{
    // Built directly, because exporter() would replace the default path that is checked below.
    MXWendlerExporter fresh(7, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 7);
    EXPECT_EQ(fresh.getWarpType(), 3);
    EXPECT_EQ(fresh.getShadingType(), 1);
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_TRUE(fresh.isClippingEnabled());
    EXPECT_TRUE(fresh.isBlackLevelAdjustEnabled());
    EXPECT_EQ(fresh.getShadingWarpType(), 1);
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath(QStringLiteral("export")));

    // Stored under the general exporter's keys and read back by them.
    fresh.setExportPath(QStringLiteral("/shows/mx"));
    // Moved away from its default of true, so the false read back later can only come from the
    // XML.
    fresh.setBlackLevelAdjust(false);
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    fresh.writeToXML(xml);
    EXPECT_EQ(xml.getValue(QStringLiteral("warpType"), 0), 3);
    EXPECT_EQ(xml.getValue(QStringLiteral("shadingType"), 0), 1);
    // A second exporter starts from the defaults. Warp type 3 and shading type 1 equal those
    // defaults, which is why the raw keys are checked above as well.
    MXWendlerExporter read(7, nullptr, &project, Exporter::Mode2D);
    read.readFromXML(xml);
    EXPECT_EQ(read.getExportPath(), QStringLiteral("/shows/mx"));
    EXPECT_FALSE(read.isBlackLevelAdjustEnabled());
    EXPECT_EQ(read.getWarpType(), 3);
    EXPECT_EQ(read.getShadingType(), 1);
}

TEST_F(MXWendlerTest, EditorStoresTheTypedAndTheChosenFolder)
{
    auto e = exporter();
    // Wires the signal to the project, so that isModified shows whether an edit reached it.
    QObject::connect(e.get(), &Exporter::settingsChanged, &project, &SorelProject::onPipelineChanged);
    project.setModified(false);
    std::unique_ptr<QWidget> widget(e->getControlWidget());
    auto* editor = qobject_cast<MXWendlerEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("MXWendlerEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    auto* path = editor->findChild<QLineEdit*>(QStringLiteral("le_export"));
    auto* choose = editor->findChild<QPushButton*>(QStringLiteral("pb_export"));
    ASSERT_TRUE(path && choose);
    EXPECT_EQ(path->text(), exportDir);
    editor->show();
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);

    // Leaving the field unchanged stores nothing.
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("/typed/folder"));
    // Typing alone stores nothing; the Return key commits the text.
    EXPECT_EQ(e->getExportPath(), exportDir);
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/typed/folder"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    std::vector<UserPrompt::FileRequest> asked;
    // Captured by reference in the handler below, so assigning to it later changes the next reply.
    // It starts as a null string, the reply of a user who chose no folder.
    QString answer;
    UserPrompt::ScopedFileHandler files([&](const UserPrompt::FileRequest& r) {
        asked.push_back(r);
        return answer;
    });
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Export Folder"));
    EXPECT_EQ(asked[0].folder, QStringLiteral("/typed/folder"));
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/typed/folder"));
    EXPECT_EQ(path->text(), QStringLiteral("/typed/folder"));
    EXPECT_EQ(changed.count(), 1);

    answer = QStringLiteral("/chosen");
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/chosen"));
    EXPECT_EQ(path->text(), QStringLiteral("/chosen"));
    EXPECT_EQ(changed.count(), 2);

    // A change made elsewhere shows.
    e->setExportPath(QStringLiteral("/elsewhere"));
    EXPECT_EQ(path->text(), QStringLiteral("/elsewhere"));
}

TEST_F(MXWendlerTest, DialogOkExportsAndCancelExportsNothing)
{
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        auto e = exporter();
        const QString typed
            = QDir(projectFolder).filePath(ok ? QStringLiteral("ok") : QStringLiteral("cancel"));
        QDir().mkpath(typed);
        Questions questions(UserPrompt::Cancel);
        // No Return key is sent here, yet the typed path is expected in the exporter for both
        // buttons. Cancel holds back the export, not the edit.
        editorclicks::answerExportDialog<QLineEdit>(*e, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "le_export", [&](QLineEdit* path) {
                path->setFocus();
                path->selectAll();
                QTest::keyClicks(path, typed);
            });
        EXPECT_EQ(e->getExportPath(), typed);
        EXPECT_EQ(QDir(typed).entryList(QDir::Files).size(), ok ? 12 : 0);
        EXPECT_TRUE(questions.asked.empty());
    }
}

namespace {

class MXWendlerNumbersTest : public ThreeUnitTest
{
protected:
    void SetUp() override
    {
        ThreeUnitTest::SetUp();
        shrink(project);
    }
};

} // namespace

// Numbers 0, 2 and 5: the list is walked, not 0 to n - 1, and a projector without mapping data (no
// corners) is not asked about.
TEST_F(MXWendlerNumbersTest, EveryProjectorOfTheListIsCheckedByItsNumber)
{
    const struct
    {
        const char* name;
        // A projector number, not a position in the list: 5 is the third projector.
        int cut; // -1: none
        int dropped; // projector without warp functions; -1: none
        int questions;
        bool result;
    } cases[] = {
        { "none cut", -1, -1, 0, true },
        { "the last one cut", 5, -1, 1, false },
        { "one without mapping data", -1, 2, 0, false },
        { "one without mapping data, the last one cut", 5, 2, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the warps that an earlier case may have dropped.
        installWarps();
        if (c.dropped >= 0)
            dropWarps(c.dropped);
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        for (int num : { 0, 2, 5 }) {
            // Copies the stored frame and writes it back after changing position and width, so its
            // other values are kept. A width of 0.5 around 0.5 covers 0.25 to 0.75.
            CuttingData frame = project.clipFrames[num];
            frame.transform.setPos(0.5, 0.5);
            frame.width = num == c.cut ? 0.5f : 1.0f;
            project.clipFrames[num] = frame;
        }
        MXWendlerExporter e(7, nullptr, &project, Exporter::Mode2D);
        e.setExportPath(exportDir);
        Questions questions(UserPrompt::Cancel);
        MessageCatcher catcher;
        EXPECT_EQ(e.run(&project), c.result);
        EXPECT_EQ(int(questions.asked.size()), c.questions);
        const QStringList written = QDir(exportDir).entryList(QDir::Files, QDir::Name);
        // A missing warp makes run return false without a question, and here only the absence of
        // that projector's map is required. In the plain case warpmap_5.png shows that files carry
        // the projector number.
        if (c.questions)
            EXPECT_TRUE(written.isEmpty());
        else if (c.dropped >= 0)
            EXPECT_FALSE(written.contains(QStringLiteral("warpmap_%1.png").arg(c.dropped)));
        else
            EXPECT_TRUE(written.contains(QStringLiteral("warpmap_5.png")));
    }
}
