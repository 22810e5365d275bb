#include "ui/mainwindow/widgets/ScreenAssistantDialog.h"

#include "core/geometry/Mapping.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"
#include "ui/mainwindow/ScreenFromFit.h"
#include "ui_SimpleScreenWidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

bool runScreenAssistant(QWidget* parent, Mapping& screen)
{
    // A negative type counts as the perspective plane, which has no page of its own.
    const int type = std::max(screen.getMappingType(), 0);

    QDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("ScreenAssistant", "Screen Assistant"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new SimpleScreenWidget(&dialog);
    editor->setMarkersVisible(false);
    editor->setAvailableTypes(assistantTypes());
    layout->addWidget(editor);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    Ui::SimpleScreenWidget* form = editor->ui;
    form->stackedWidget->setCurrentIndex(type - 1);
    const std::vector<int>& offered = editor->availableTypes;
    const int preselected = assistantPreselection(type);
    const auto found = std::find(offered.begin(), offered.end(), preselected);
    form->screenType->setCurrentIndex(found == offered.end() ? -1 : int(found - offered.begin()));

    const AssistantValues seed = assistantValues(screen);
    form->plane_width->setValue(seed.plane_width);
    form->plane_height->setValue(seed.plane_height);
    form->plane_bottom->setValue(seed.plane_bottom);
    editor->setCylinderRadius(seed.cylinder_radius);
    form->cylinder_height->setValue(seed.cylinder_height);
    form->cylinder_bottom->setValue(seed.cylinder_bottom);
    editor->setCylinderAngle(seed.cylinder_angle);
    // The measures of the dome and the sphere follow each value, as when the user types it.
    for (const auto& entry : { std::make_pair(form->dome_radius, seed.dome_radius),
             std::make_pair(form->dome_pitchMin, seed.dome_pitchMin),
             std::make_pair(form->dome_posZ, seed.dome_posZ) }) {
        entry.first->setValue(entry.second);
        editor->updateDomeST();
    }
    for (const auto& entry : { std::make_pair(form->sphere_radius, seed.sphere_radius),
             std::make_pair(form->sphere_pitchMin, seed.sphere_pitchMin),
             std::make_pair(form->sphere_pitchMax, seed.sphere_pitchMax),
             std::make_pair(form->sphere_heading, seed.sphere_heading),
             std::make_pair(form->sphere_posZ, seed.sphere_posZ) }) {
        entry.first->setValue(entry.second);
        editor->updateSphereST();
    }
    editor->setMesh(screen.referenceMesh);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const int chosen = form->screenType->currentIndex();
    if (chosen < 0 || size_t(chosen) >= offered.size())
        return false;
    AssistantValues values;
    values.plane_width = form->plane_width->value();
    values.plane_height = form->plane_height->value();
    values.plane_bottom = form->plane_bottom->value();
    values.cylinder_radius = form->cylinder_radius->value();
    values.cylinder_height = form->cylinder_height->value();
    values.cylinder_bottom = form->cylinder_bottom->value();
    values.cylinder_angle = form->cylinder_angle->value();
    values.dome_radius = form->dome_radius->value();
    values.dome_pitchMin = form->dome_pitchMin->value();
    values.dome_posZ = form->dome_posZ->value();
    values.sphere_radius = form->sphere_radius->value();
    values.sphere_pitchMin = form->sphere_pitchMin->value();
    values.sphere_pitchMax = form->sphere_pitchMax->value();
    values.sphere_heading = form->sphere_heading->value();
    values.sphere_posZ = form->sphere_posZ->value();
    return applyAssistantValues(offered[size_t(chosen)], values, screen);
}
