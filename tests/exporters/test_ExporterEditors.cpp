/*
 * Drives the exporters' settings forms the way a user would and checks what reaches the exporter.
 * A test creates an exporter for one mode, takes ownership of the widget from getControlWidget(),
 * finds the fields by object name and changes them, then reads the values back through the
 * exporter's getters. A QSignalSpy on settingsChanged counts how many notifications the edits
 * cause. The form is declared after its exporter, so it is destroyed first. The last two tests
 * exercise Transform2dEdit and the folder chooser without an exporter.
 */
#include "core/geometry/widgets/Transform2dEdit.h"
#include "core/project/UserPrompt.h"
#include "exporters/general/DDSExporter.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/WatchoutGenericExporter.h"
#include "exporters/general/widgets/EditorTools.h"
#include "tests/exporters/EditorClicks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editorclicks::child;

// Collects the entries in display order, so comparing with a QStringList checks wording, number
// and order together.
QStringList items(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

TEST(GenericEditor, ModeDecidesCaptionKindsAndTransform)
{
    struct Case
    {
        int mode;
        const char* caption;
        QStringList kinds;
        bool transform;
    } cases[] = {
        { Exporter::Mode2D, "Cutting", { "(none)", "Projector (warped)", "Cut", "Source" }, true },
        { Exporter::Mode3D, "Frustum", { "(none)", "Projector (warped)", "Virtual Camera" }, false },
        { Exporter::ModeProjectionMapping, "Frustum", { "(none)", "Projector (warped)", "Virtual Camera" },
            false },
    };
    for (const Case& c : cases) {
        GenericExporter exporter(nullptr, nullptr, c.mode);
        // Switched on in all three modes, so a hidden transform in 3D and projection mapping comes
        // from the mode and not from a disabled setting.
        exporter.setCuttingTransformEnabled(true);
        // The spy is attached before the form is built, so the zero count at the end also covers
        // signals raised while the form fills itself from the exporter.
        QSignalSpy changed(&exporter, &Exporter::settingsChanged);
        std::unique_ptr<QWidget> editor(exporter.getControlWidget());
        // isVisible() is false until the top-level widget has been shown, so the visibility checks
        // below need this call.
        editor->show();
        EXPECT_EQ(child<QCheckBox>(editor.get(), "cb_frustum")->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(items(child<QComboBox>(editor.get(), "cBox_shadingWarpType")), c.kinds);
        EXPECT_EQ(child<QCheckBox>(editor.get(), "cb_transform")->isVisible(), c.transform);
        auto* transform = child<Transform2dEdit>(editor.get(), "transformCuttingEditor");
        EXPECT_EQ(transform->isVisible(), c.transform);
        // Only position and scale stay.
        EXPECT_FALSE(
            transform->findChild<QDoubleSpinBox*>(QStringLiteral("rotation"))->isVisibleTo(transform));
        EXPECT_FALSE(transform->findChild<QDoubleSpinBox*>(QStringLiteral("pivotX"))->isVisibleTo(transform));
        // isVisibleTo() asks whether the box would appear if the transform editor itself were
        // shown. That keeps the check meaningful in the two modes where the whole editor is hidden
        // and isVisible() would be false for every box.
        EXPECT_TRUE(transform->findChild<QDoubleSpinBox*>(QStringLiteral("scaleY"))->isVisibleTo(transform));
        EXPECT_EQ(changed.count(), 0) << c.mode;
    }
}

TEST(GenericEditor, OneSignalPerChangedField)
{
    GenericExporter exporter(nullptr, nullptr, Exporter::Mode2D);
    std::unique_ptr<QWidget> editor(exporter.getControlWidget());
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    child<QLineEdit>(editor.get(), "le_export")->setText(QStringLiteral("/tmp/out"));
    // A check box signals only a real change, so the count below relies on clipping starting out
    // switched on.
    child<QCheckBox>(editor.get(), "cb_clipping")->setChecked(false);
    auto* transform = child<Transform2dEdit>(editor.get(), "transformCuttingEditor");
    transform->findChild<QDoubleSpinBox*>(QStringLiteral("scaleX"))->setValue(2.0);
    transform->findChild<QDoubleSpinBox*>(QStringLiteral("posY"))->setValue(0.25);
    // QDoubleSpinBox::setValue() does not emit editingFinished, so the test emits it on the
    // transform editor. Both new values then arrive as one change.
    emit transform->editingFinished();
    EXPECT_EQ(changed.count(), 3); // clipping, the transform, the path
    EXPECT_EQ(exporter.getExportPath(), QStringLiteral("/tmp/out"));
    EXPECT_FALSE(exporter.isClippingEnabled());
    // The components that were not edited keep their defaults: 1.0 for the y scale here and 0.0
    // for the x position below.
    EXPECT_EQ(exporter.getCuttingTransform().getScale(), amath::Avec2<double>(2.0, 1.0));
    EXPECT_EQ(exporter.getCuttingTransform().getPos(), amath::Avec2<double>(0.0, 0.25));
    // The combo box index is itself the stored warp type: picking index 3 yields type 3.
    child<QComboBox>(editor.get(), "cBox_warpType")->setCurrentIndex(3);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(exporter.getWarpType(), 3);
    // A change from outside reaches the form.
    exporter.setShadingType(5);
    EXPECT_EQ(child<QComboBox>(editor.get(), "cBox_shadingType")->currentIndex(), 5);
    // The count goes from 4 to 5, not 6: updating the combo box from the exporter must not be
    // written back as a second change.
    EXPECT_EQ(changed.count(), 5);
}

TEST(WatchoutEditor, TransformOnlyInTwoDAndSignalsPerField)
{
    for (int mode : { Exporter::Mode2D, Exporter::Mode3D }) {
        WatchoutGenericExporter exporter(nullptr, nullptr, mode);
        std::unique_ptr<QWidget> editor(exporter.getControlWidget());
        editor->show();
        EXPECT_EQ(child<QCheckBox>(editor.get(), "cb_transform")->isVisible(), mode == Exporter::Mode2D);
        // Attached after the form is built and shown, so only the click below is counted.
        QSignalSpy changed(&exporter, &Exporter::settingsChanged);
        // click() toggles the box. Blending starts on, so a single click leaves it off.
        child<QCheckBox>(editor.get(), "cb_blending")->click();
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(exporter.isBlendingEnabled());
    }
}

TEST(DDSEditor, FieldsWriteThroughAtOnce)
{
    DDSExporter exporter(nullptr, nullptr, Exporter::Mode3D);
    std::unique_ptr<QWidget> editor(exporter.getControlWidget());
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    child<QLineEdit>(editor.get(), "le_export")->setText(QStringLiteral("/x"));
    // The black level box starts off here, so one click turns it on. Together with the path that
    // makes two signals, with no confirming step in between.
    child<QCheckBox>(editor.get(), "cb_bla")->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(exporter.getExportPath(), QStringLiteral("/x"));
    EXPECT_TRUE(exporter.isBlackLevelAdjustEnabled());
}

TEST(GenericAdvanced3dEditor, RefusalLabelsAndFields)
{
    for (int mode : { Exporter::Mode2D, Exporter::ModeProjectionMapping }) {
        GenericAdvanced3dExporter exporter(nullptr, nullptr, mode);
        std::unique_ptr<QWidget> label(exporter.getControlWidget());
        // The unsupported modes return a plain label with the reason in place of a form. The
        // assertion stops the test before the next line dereferences a failed cast.
        ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
        EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(),
            mode == Exporter::Mode2D ? QStringLiteral("2D mode not supported.")
                                     : QStringLiteral("Projection mapping mode not supported."));
    }
    GenericAdvanced3dExporter exporter(nullptr, nullptr, Exporter::Mode3D);
    std::unique_ptr<QWidget> editor(exporter.getControlWidget());
    auto* distance = child<QDoubleSpinBox>(editor.get(), "sb_distance");
    // Qt shows the special text in place of the number while the box is at its minimum.
    EXPECT_EQ(distance->specialValueText(), QStringLiteral("mixed"));
    // Compared exactly: a spin box rounds to its number of decimals, so with fewer than two it
    // could not hold 1.05.
    EXPECT_EQ(child<QDoubleSpinBox>(editor.get(), "sb_scale")->value(), 1.05);
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    distance->setValue(2500);
    child<QComboBox>(editor.get(), "cBox_shapeType")->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(exporter.getDistance(), 2500.0);
    EXPECT_EQ(exporter.getShapeType(), 1);
    // Switching the shape off must also disable the choice of its type. This click comes after the
    // signal count, so it does not add to the 2 above.
    child<QCheckBox>(editor.get(), "cb_shape")->click();
    EXPECT_FALSE(exporter.isShapeEnabled());
    EXPECT_FALSE(child<QComboBox>(editor.get(), "cBox_shapeType")->isEnabled());
}

TEST(Transform2dEdit, RangesAndOneSignalPerBox)
{
    Transform2dEdit edit;
    QSignalSpy finished(&edit, &Transform2dEdit::editingFinished);
    // Each of the seven boxes must pass its own editingFinished on exactly once. The names are
    // looked up at run time, so renaming a box means changing this list too.
    for (const char* name : { "posX", "posY", "rotation", "scaleX", "scaleY", "pivotX", "pivotY" })
        emit edit.findChild<QDoubleSpinBox*>(QString::fromLatin1(name))->editingFinished();
    EXPECT_EQ(finished.count(), 7);
    auto* posX = edit.findChild<QDoubleSpinBox*>(QStringLiteral("posX"));
    EXPECT_EQ(posX->minimum(), -9999999.0);
    EXPECT_EQ(posX->maximum(), 9999999.0);
    EXPECT_EQ(posX->decimals(), 4);
    EXPECT_EQ(edit.findChild<QDoubleSpinBox*>(QStringLiteral("scaleX"))->value(), 1.0);
    auto* rotation = edit.findChild<QDoubleSpinBox*>(QStringLiteral("rotation"));
    // With wrapping on, stepping past 360 continues from the minimum instead of stopping there.
    EXPECT_TRUE(rotation->wrapping());
    EXPECT_EQ(rotation->maximum(), 360.0);
}

} // namespace

// The editors' folder button asks through the prompt layer, starting at the typed folder; a cancelled
// chooser leaves the text as it was.
TEST(EditorTools, TheFolderChooserAsksThroughThePromptLayer)
{
    QLineEdit path(QStringLiteral("/typed/before"));
    std::vector<UserPrompt::FileRequest> asked;
    // Still null during the first call, which stands for a cancelled chooser. The handler captures
    // it by reference, so the assignment further down changes what the second call returns.
    QString answer;
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked.push_back(request);
        return answer;
    });
    EXPECT_FALSE(EditorTools::chooseFolder(nullptr, &path));
    EXPECT_EQ(path.text(), QStringLiteral("/typed/before"));
    answer = QStringLiteral("/chosen");
    EXPECT_TRUE(EditorTools::chooseFolder(nullptr, &path));
    EXPECT_EQ(path.text(), QStringLiteral("/chosen"));
    // Both calls must have asked, the cancelled one included. The size is asserted because the
    // lines below index into the vector.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Export Folder"));
    EXPECT_EQ(asked[0].folder, QStringLiteral("/typed/before"));
}
