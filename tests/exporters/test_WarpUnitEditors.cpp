#include "exporters/warpunits/ChristiesExporter.h"
#include "exporters/warpunits/MIPSExporter.h"
#include "exporters/warpunits/widgets/ChristiesEditor.h"
#include "exporters/warpunits/widgets/MIPSEditor.h"
#include "tests/exporters/ThreeUnitFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using EditorTest = ThreeUnitTest;

} // namespace

TEST_F(EditorTest, MIPSEditorEditsTheExporter)
{
    MIPSExporter exporter(9, nullptr, &project, Exporter::Mode3D);
    std::unique_ptr<QWidget> widget(exporter.getControlWidget());
    auto* editor = qobject_cast<MIPSEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "MIPSEditor");
    EXPECT_EQ(editor->windowTitle(), "WarpUnits");
    // One row per unit: numbers 0 to 5.
    ASSERT_EQ(editor->tw_warpUnits->rowCount(), 6);
    EXPECT_EQ(editor->tw_warpUnits->columnWidth(1), 50);
    EXPECT_EQ(editor->tw_warpUnits->item(3, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(editor->tw_warpUnits->item(3, 1)->flags(),
        Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);

    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    // Table edits are stored at once, silently, and do not refill the form.
    QTableWidgetItem* upload = editor->tw_warpUnits->item(5, 1);
    upload->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(exporter.warpUnitInfos[5].upload);
    EXPECT_EQ(editor->tw_warpUnits->item(5, 1), upload);
    editor->tw_warpUnits->item(2, 0)->setText("10.0.0.2");
    EXPECT_EQ(exporter.warpUnitInfos[2].ip, "10.0.0.2");
    EXPECT_EQ(changed.count(), 0);

    // Each box click: one signal, the form refilled (new table items).
    const struct
    {
        QCheckBox* box;
        bool MIPSExporter::*field;
    } boxes[] = { { editor->cb_warping, &MIPSExporter::warping },
        { editor->cb_shading, &MIPSExporter::shading }, { editor->cb_bla, &MIPSExporter::bla },
        { editor->cb_directUpload, &MIPSExporter::directUpload },
        { editor->cb_autoAccept, &MIPSExporter::autoAccept } };
    int expected = 0;
    for (const auto& b : boxes) {
        QTableWidgetItem* before = editor->tw_warpUnits->item(0, 0);
        const bool was = exporter.*b.field;
        b.box->click();
        EXPECT_EQ(exporter.*b.field, !was) << b.box->objectName().toStdString();
        EXPECT_EQ(changed.count(), ++expected);
        EXPECT_NE(editor->tw_warpUnits->item(0, 0), before);
    }

    // The path is stored when editing finishes; a cancelled chooser changes nothing.
    QString asked;
    editor->folderDialog = [&](const QString& title, const QString& start) {
        asked = title + "|" + start;
        return QString();
    };
    const QString path = exporter.exportPath;
    editor->pb_export->click();
    EXPECT_EQ(asked, "Export path|" + path);
    EXPECT_EQ(exporter.exportPath, path);
    EXPECT_EQ(changed.count(), expected);
    editor->folderDialog = [](const QString&, const QString&) { return QStringLiteral("/chosen"); };
    editor->pb_export->click();
    EXPECT_EQ(exporter.exportPath, "/chosen");
    EXPECT_EQ(changed.count(), ++expected);
    editor->le_export->setText("/typed");
    EXPECT_EQ(exporter.exportPath, "/chosen");
    emit editor->le_export->editingFinished();
    EXPECT_EQ(exporter.exportPath, "/typed");

    // Without a project: no rows.
    MIPSExporter alone(9, nullptr, nullptr, Exporter::Mode3D);
    MIPSEditor empty(&alone, nullptr);
    EXPECT_EQ(empty.tw_warpUnits->rowCount(), 0);
}

TEST_F(EditorTest, ChristiesEditorFollowsTheVersion)
{
    ChristiesExporter exporter(18, nullptr, &project, Exporter::Mode3D);
    std::unique_ptr<QWidget> widget(exporter.getControlWidget());
    auto* editor = qobject_cast<ChristiesEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "ChristiesEditor");
    EXPECT_TRUE(editor->cb_bla->isHidden());
    EXPECT_TRUE(editor->cb_upload->isHidden());
    EXPECT_TRUE(editor->tw_warpUnits->isHidden());
    EXPECT_EQ(editor->tw_warpUnits->rowCount(), 3);
    EXPECT_EQ(editor->cb_twist_version->itemText(0), "1.5.x");

    // Enabled widgets per shown version.
    const struct
    {
        int index;
        bool creates;
    } versions[] = { { 0, true }, { 1, false }, { 0, true } };
    for (const auto& v : versions) {
        editor->cb_twist_version->setCurrentIndex(v.index);
        EXPECT_EQ(exporter.twistVersion, v.index);
        for (QWidget* w : std::initializer_list<QWidget*> { editor->cb_create, editor->le_templatePath,
                 editor->pb_templatePath, editor->le_export, editor->pb_export })
            EXPECT_EQ(w->isEnabled(), v.creates) << w->objectName().toStdString() << v.index;
        EXPECT_EQ(editor->cb_shading->isEnabled(), !v.creates) << v.index;
        EXPECT_TRUE(editor->le_source_twist->isEnabled() && editor->pb_source_twist->isEnabled());
    }

    // A stored version the box has no item for shows as 1.6.x and stays stored through edits.
    exporter.setTwistVersion(5);
    EXPECT_EQ(editor->cb_twist_version->currentIndex(), 1);
    EXPECT_TRUE(editor->cb_shading->isEnabled());
    editor->cb_warping->click();
    EXPECT_EQ(exporter.twistVersion, 5);
    EXPECT_FALSE(exporter.warping);

    // The black-level box never reaches the exporter, and updateUI never sets it.
    editor->cb_bla->setChecked(true);
    emit editor->cb_bla->clicked(true);
    EXPECT_FALSE(exporter.bla);
    exporter.enableBLA(true);
    editor->cb_bla->setChecked(false);
    editor->updateUI();
    EXPECT_FALSE(editor->cb_bla->isChecked());

    // The three dialogs through their seam: cancelled, nothing changes; chosen, stored.
    const struct
    {
        QPushButton* button;
        QLineEdit* edit;
        const char* title;
        QString ChristiesExporter::*field;
    } dialogs[] = {
        { editor->pb_templatePath, editor->le_templatePath, "Select Template Folder",
            &ChristiesExporter::templatePath },
        { editor->pb_export, editor->le_export, "Select Export Folder", &ChristiesExporter::exportPath },
        { editor->pb_source_twist, editor->le_source_twist, "Select existing Twist file to be patched",
            &ChristiesExporter::sourceTwistFile },
    };
    exporter.setTwistVersion(0);
    for (const auto& d : dialogs) {
        QString asked;
        const auto cancel = [&](const QString& title, const QString&) {
            asked = title;
            return QString();
        };
        editor->folderDialog = editor->fileDialog = cancel;
        const QString before = exporter.*d.field;
        QSignalSpy changed(&exporter, &Exporter::settingsChanged);
        d.button->click();
        EXPECT_EQ(asked, d.title);
        EXPECT_EQ(exporter.*d.field, before) << d.title;
        EXPECT_EQ(d.edit->text(), before) << d.title;
        EXPECT_EQ(changed.count(), 0) << d.title;
        editor->folderDialog = editor->fileDialog
            = [](const QString&, const QString&) { return QStringLiteral("/picked"); };
        d.button->click();
        EXPECT_EQ(exporter.*d.field, "/picked") << d.title;
        EXPECT_EQ(changed.count(), 1) << d.title;
    }

    // A line edit changes nothing until editing is finished.
    editor->le_export->setText("/typing");
    EXPECT_EQ(exporter.exportPath, "/picked");
    emit editor->le_export->editingFinished();
    EXPECT_EQ(exporter.exportPath, "/typing");

    // A language change sets the texts again.
    editor->cb_warping->setText("x");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(editor, &change);
    EXPECT_EQ(editor->cb_warping->text(), "Warping");
}
