/*
 * Drives the editor widget of an OstrelExporter with key strokes and mouse clicks and checks where
 * each one ends up: in the exporter, in the project's modified flag and in the saved XML. The
 * fixture installs a fake 3D blend generator, builds an exporter in 3D mode and takes the editor
 * from its getControlWidget(). An edit travels from the widget into the exporter, whose
 * settingsChanged signal then reaches the project. The tests count that signal with a QSignalSpy,
 * so a missing or doubled notification fails them. TearDown releases widget, exporter and
 * generators in that order.
 */
#include "exporters/mediaservers/widgets/OstrelEditor.h"

#include "core/blending/BlendGenerators.h"
#include "core/project/CredentialStore.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/OstrelExporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OstrelEditorTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The tests type a password, which must not end up in the keychain of the person running
        // them. The switch is static, so TearDown has to turn it back on for later tests in the
        // same process.
        CredentialStore::setKeychainEnabled(false);
        // At 32 by 20 there are only 640 pixels per projector, which keeps the real export in the
        // dialog test quick.
        for (ProjectorData& record : project.projectors) {
            record.res_x = 32;
            record.res_y = 20;
        }
        // Gives a constant image of exactly the requested size. cv::Mat takes rows first, hence
        // height before width.
        table.projector3d = [](SorelProject&, int, int width, int height, int, bool) {
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.0, 0.5, 1.0));
        };
        scope = std::make_unique<BlendGenerators::Scope>(table);
        exporter = std::make_unique<OstrelExporter>(34, nullptr, &project, Exporter::Mode3D);
        exporter->setExportPath(exportDir);
        // The exporter is built by hand here, so the fixture must make this connection itself. It
        // is the way by which an edit sets the project's modified flag.
        QObject::connect(
            exporter.get(), &Exporter::settingsChanged, &project, &SorelProject::onPipelineChanged);
        // Cleared last, after the changes made above, so that a later isModified() can only come
        // from an edit in the test.
        project.setModified(false);
        widget.reset(exporter->getControlWidget());
        // The cast gives null if the exporter hands out another widget type. The failed assertion
        // in SetUp then keeps the test body from running, so the tests may use editor without a
        // check.
        editor = qobject_cast<OstrelEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        // Showing the form activates its layout, which gives the children the geometry that clicks
        // at computed positions rely on.
        editor->show();
    }
    void TearDown() override
    {
        // The editor goes first because it works on the exporter, and the exporter goes before the
        // generators it draws its images from.
        widget.reset();
        exporter.reset();
        scope.reset();
        CredentialStore::setKeychainEnabled(true);
        ExportTest::TearDown();
    }
    template <typename T> T* child(const char* name) const { return editorclicks::child<T>(editor, name); }
    void type(const char* name, const QString& text) { editorclicks::type(child<QLineEdit>(name), text); }
    // Edits one cell of the unit table as a user does: open the editor, type, Return.
    void editCell(int row, int column, const QString& text)
    {
        // The editor of an earlier edit goes only with the deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* units = child<QTableWidget>("tw_WarpUnits");
        units->setCurrentCell(row, column);
        units->editItem(units->item(row, column));
        // The open cell editor is a child of the viewport. findChild() would also find one left
        // from an earlier edit, which is why the deferred deletes are flushed at the start.
        auto* cell = units->viewport()->findChild<QLineEdit*>();
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_NE(cell, nullptr);
        // The typed text has to replace the old value: 14000 typed into a cell with 13000 must not
        // be joined onto it.
        cell->selectAll();
        QTest::keyClicks(cell, text);
        QTest::keyClick(cell, Qt::Key_Return);
        // Qt's item delegate answers Return with a queued commit, so the table takes the new value
        // only when events are processed.
        QCoreApplication::processEvents();
    }
    // On the box's indicator: a click beside a short label misses the button.
    static void click(QCheckBox* box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        QTest::mouseClick(box, Qt::LeftButton, {},
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
    }
    // Passes the settings through a file on disk, so the tests search the text that a saved
    // project would really hold.
    QString savedXml() const
    {
        qtXmlSettings xml;
        setDocument(xml, "<root><exporter/></root>", "exporter");
        exporter->writeToXML(xml);
        const QString path = QDir(projectFolder).filePath(QStringLiteral("saved.xml"));
        xml.saveFile(path, false);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    BlendGenerators table;
    std::unique_ptr<BlendGenerators::Scope> scope;
    std::unique_ptr<OstrelExporter> exporter;
    std::unique_ptr<QWidget> widget;
    // Points at the object owned by widget, so it is valid only until TearDown resets that.
    OstrelEditor* editor = nullptr;
};

} // namespace

TEST_F(OstrelEditorTest, TheFormHasItsWidgetsInPlace)
{
    EXPECT_EQ(editor->objectName(), QStringLiteral("OstrelEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    OstrelEditor plain(exporter.get(), nullptr);
    EXPECT_EQ(plain.size(), QSize(411, 534));
    // The form by itself leaves cb_bla unhidden. It is hidden only in the editor that came from
    // getControlWidget().
    EXPECT_FALSE(plain.findChild<QCheckBox*>(QStringLiteral("cb_bla"))->isHidden());
    EXPECT_TRUE(child<QCheckBox>("cb_bla")->isHidden());
    EXPECT_EQ(child<QLineEdit>("le_export")->nextInFocusChain(), child<QPushButton>("pb_export"));
    EXPECT_EQ(child<QLineEdit>("le_ftpPassword")->echoMode(), QLineEdit::Password);
    auto* form = editor->findChild<QFormLayout*>(QStringLiteral("formLayout"));
    ASSERT_NE(form, nullptr);
    // getWidgetPosition() sets the row to -1 for a widget outside the layout, so a field moved to
    // another container fails here too.
    int portRow = -1, userRow = -1, passwordRow = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(child<QLineEdit>("le_ftpPort"), &portRow, &role);
    form->getWidgetPosition(child<QLineEdit>("le_ftpUser"), &userRow, &role);
    form->getWidgetPosition(child<QLineEdit>("le_ftpPassword"), &passwordRow, &role);
    EXPECT_EQ(portRow, 7);
    EXPECT_EQ(userRow, 8);
    EXPECT_EQ(passwordRow, 9);
    auto* units = child<QTableWidget>("tw_WarpUnits");
    ASSERT_EQ(units->columnCount(), 3);
    EXPECT_EQ(units->horizontalHeaderItem(2)->text(), QStringLiteral("osc port"));
    ASSERT_EQ(units->rowCount(), 3);
    // The third entry was never edited, so its row shows the defaults in all three columns.
    EXPECT_EQ(units->item(2, 0)->text(), QStringLiteral("192.168.0.0"));
    EXPECT_EQ(units->item(2, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(units->item(2, 2)->text(), QStringLiteral("13000"));
    // updateProgressBar is a signal; calling it emits it, and the bar must follow through the
    // editor's connection.
    exporter->updateProgressBar(42);
    EXPECT_EQ(child<QProgressBar>("ftpProgressBar")->value(), 42);
}

TEST_F(OstrelEditorTest, TypingAndClickingStoreTheSettings)
{
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);
    type("le_ftpRemoteFolder", QStringLiteral("corr"));
    EXPECT_EQ(exporter->getFtpRemoteFolder(), QStringLiteral("corr"));
    // One finished edit gives one signal, however many characters it has.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    // Letters are no port: 0, shown as such.
    type("le_ftpPort", QStringLiteral("abc"));
    EXPECT_EQ(exporter->getFtpPort(), 0);
    EXPECT_EQ(child<QLineEdit>("le_ftpPort")->text(), QStringLiteral("0"));
    type("le_ftpPort", QStringLiteral("2121"));
    EXPECT_EQ(exporter->getFtpPort(), 2121);

    type("le_ftpUser", QStringLiteral("show"));
    // The characters @, : and / have a meaning inside a URL, so they show whether the password is
    // stored unchanged.
    type("le_ftpPassword", QStringLiteral("p@ss:w/rd"));
    EXPECT_EQ(exporter->getFtpUser(), QStringLiteral("show"));
    EXPECT_EQ(exporter->getFtpPassword(), QStringLiteral("p@ss:w/rd"));

    // One click flips each box from its default. Upload and activation start off and end on, while
    // clipping starts on and ends off.
    for (const char* name : { "cb_ftpUploadEnable", "cb_ftpActivate", "cb_clipping" })
        click(child<QCheckBox>(name));
    EXPECT_TRUE(exporter->isFtpUploadEnabled());
    EXPECT_TRUE(exporter->isFtpActivateEnabled());
    EXPECT_FALSE(exporter->isClippingEnabled());

    // The group box's own check switches shading.
    auto* group = child<QGroupBox>("groupBox_shading");
    QStyleOptionGroupBox option;
    // initFrom() fills in only what all widgets share, such as rectangle and state. Without the
    // sub-control, the state and the title set by hand below, the style could not tell where the
    // check box lies.
    option.initFrom(group);
    option.subControls = QStyle::SC_GroupBoxCheckBox;
    option.features |= QStyleOptionFrame::Flat;
    option.state |= QStyle::State_On;
    option.text = group->title();
    const QRect box
        = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
    QTest::mouseClick(group, Qt::LeftButton, {}, box.center());
    EXPECT_FALSE(exporter->isShadingEnabled());

    const QString xml = savedXml();
    EXPECT_TRUE(xml.contains("<ftpRemoteFolder>corr</ftpRemoteFolder>"));
    EXPECT_TRUE(xml.contains("<ftpPort>2121</ftpPort>"));
    EXPECT_TRUE(xml.contains("<ftpUser>show</ftpUser>"));
    EXPECT_TRUE(xml.contains("<shading>0</shading>"));
    // The user name is saved but the password is not. Searching for a fragment also catches it if
    // the rest were escaped differently.
    EXPECT_FALSE(xml.contains("p@ss"));
}

// Each edited row announces itself once, so the project is marked modified and saves the change.
TEST_F(OstrelEditorTest, UnitCellsChangeTheirEntryWithOneSignal)
{
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);
    editCell(0, 0, QStringLiteral("127.0.0.1"));
    EXPECT_EQ((*exporter->getWarpUnitInfos())[0].ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    editCell(2, 2, QStringLiteral("14000"));
    EXPECT_EQ((*exporter->getWarpUnitInfos())[2].oscPort, 14000);
    EXPECT_EQ(changed.count(), 2);

    // Space toggles the upload mark of the current cell.
    auto* units = child<QTableWidget>("tw_WarpUnits");
    units->setFocus();
    units->setCurrentCell(1, 1);
    QTest::keyClick(units, Qt::Key_Space);
    QCoreApplication::processEvents();
    // The toggle must show in the exporter's entry as well as in the table item, and again with a
    // single signal.
    EXPECT_FALSE((*exporter->getWarpUnitInfos())[1].upload);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(units->item(1, 1)->checkState(), Qt::Unchecked);

    const QString xml = savedXml();
    // The pattern stays inside one wu element and does not depend on the order of its attributes.
    EXPECT_TRUE(xml.contains(QRegularExpression("<wu [^>]*ip=\"127.0.0.1\"")));
    EXPECT_TRUE(xml.contains(QRegularExpression("<wu [^>]*oscPort=\"14000\"")));
    EXPECT_TRUE(xml.contains(QRegularExpression("<wu [^>]*upload=\"0\"")));

    // Entries the table does not show (read since it was filled) are left alone.
    exporter->getWarpUnitInfos()->push_back({ QStringLiteral("10.0.0.7"), false, 15000 });
    // The exporter now has four entries and the table three rows. An editor that rebuilt the list
    // from its rows on a change would lose the fourth here.
    click(child<QCheckBox>("cb_uniformity"));
    EXPECT_FALSE(exporter->isUniformityEnabled());
    ASSERT_EQ(exporter->getWarpUnitInfos()->size(), 4u);
    EXPECT_EQ(exporter->getWarpUnitInfos()->back().ip, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(exporter->getWarpUnitInfos()->back().oscPort, 15000);
}

TEST_F(OstrelEditorTest, TheFolderChooserStoresOnlyAChosenFolder)
{
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);
    ChooserAnswers chooser;
    std::vector<UserPrompt::FileRequest>& asked = chooser.asked;
    // A reference, so the assignment further down changes what the chooser answers to the second
    // click. At the first click no folder is chosen, and neither signal nor modified flag may
    // follow.
    QString& answer = chooser.answer;
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Export Folder"));
    EXPECT_EQ(asked[0].folder, exportDir);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());
    answer = QStringLiteral("/chosen");
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/chosen"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(savedXml().contains("<exportPath>/chosen</exportPath>"));
}

TEST_F(OstrelEditorTest, DialogOkExportsAndCancelWritesNothing)
{
    // Cancel has to come first: the files written after Ok would make the check for an empty
    // folder fail.
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        editorclicks::answerExportDialog<QCheckBox>(*exporter, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "cb_clipping",
            [&](QCheckBox* clipping) { QTest::mouseClick(clipping, Qt::LeftButton); });
        if (ok) {
            // Three projectors give three blend images and three warp maps.
            EXPECT_EQ(files(),
                QStringList({ "blending_0.png", "blending_1.png", "blending_2.png", "warpmap_0.csv",
                    "warpmap_1.csv", "warpmap_2.csv" }));
        } else {
            EXPECT_TRUE(files().isEmpty());
        }
    }
}
