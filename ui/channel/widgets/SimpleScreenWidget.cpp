/*
 * Keeps two descriptions of each curved screen in step: radius and angles on one side, chord,
 * depth and heights on the other. An edit on either side fires valueChanged, which runs the
 * matching derivation; that one reads its own side and writes the other through writeDerived. The
 * shared updating flag stops those writes from starting the opposite derivation, which would feed
 * rounded numbers back into the field being typed in. The guess check boxes only choose which side
 * can be edited. Shape pages are addressed by type id less one, so type 0 has no page.
 */
#include "ui/channel/widgets/SimpleScreenWidget.h"

#include "ui_SimpleScreenWidget.h"

#include "core/geometry/MathConstants.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QPalette>
#include <QStyle>

#include <cmath>
#include <utility>

namespace {

using math::kDegToRad;
using math::kRadToDeg;

// A derived value that is not a number (a depth of 0, an arcsine out of range) leaves the field as it was.
void writeDerived(QDoubleSpinBox* field, double value)
{
    // setValue also rounds to the field's decimals and clamps to its range, so the field may end
    // up holding a slightly different number from the one derived.
    if (std::isfinite(value))
        field->setValue(value);
}

// The half opening angle (degrees) of an arc of radius r whose chord s has the depth t: beyond a half
// circle when t reaches r, none when the comparisons fail.
double halfAngle(double s, double t, double r)
{
    // The arcsine cannot tell an arc from its complement and gives at most 90 degrees, so the
    // depth decides below. With s = 3464.1 and r = 2000 it gives 60 degrees: right for a depth of
    // 1000, while a depth of 3000 means 120.
    const double a = std::asin((s / 2.0) / r) * kRadToDeg;
    if (t < r)
        return a;
    // From a half circle on, the chord shrinks again while the depth goes on growing, hence the
    // supplement.
    if (r <= t && t < 2.0 * r)
        return 180.0 - a;
    // Reached when t is 2r or more, or when r is not a number. A chord of 0 with a depth of 1000
    // gives r = 500, so t equals 2r and the result is 0.
    return 0.0;
}

// The radius of the arc through a chord s with the depth t.
double arcRadius(double s, double t)
{
    // Solves r² = (s/2)² + (r - t)² for r: a chord of 2000 with a depth of 500 gives (1000000 +
    // 250000) / 1000 = 1250. A depth of 0 makes the result infinite, or not a number if the chord
    // is 0 too, and writeDerived then leaves the radius field alone.
    return (s * s / 4.0 + t * t) / (2.0 * t);
}

} // namespace

SimpleScreenWidget::SimpleScreenWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SimpleScreenWidget)
    , planeMarkers(nullptr)
    , cylinderMarkers(nullptr)
    , sphereMarkers(nullptr)
    , updating(false)
    , importing(false)
{
    // The child widgets exist only after this call, so it comes before every use of ui below.
    ui->setupUi(this);

    connect(ui->cylinder_radius, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &SimpleScreenWidget::updateCylinderST);
    connect(ui->cylinder_angle, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &SimpleScreenWidget::updateCylinderST);
    connect(ui->cylinder_s, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &SimpleScreenWidget::updateCylinderFromST);
    connect(ui->cylinder_t, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &SimpleScreenWidget::updateCylinderFromST);
    connect(ui->cylinder_guess, &QCheckBox::toggled, this, &SimpleScreenWidget::onCylinderGuessToggled);
    for (QDoubleSpinBox* field :
        { ui->sphere_radius, ui->sphere_heading, ui->sphere_pitchMin, ui->sphere_pitchMax })
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SimpleScreenWidget::updateSphereST);
    for (QDoubleSpinBox* field : { ui->sphere_s, ui->sphere_t, ui->sphere_h0, ui->sphere_h1 })
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SimpleScreenWidget::updateSphereFromST);
    connect(ui->sphere_guess, &QCheckBox::toggled, this, &SimpleScreenWidget::onSphereGuessToggled);
    for (QDoubleSpinBox* field : { ui->dome_radius, ui->dome_pitchMin, ui->dome_posZ })
        connect(
            field, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &SimpleScreenWidget::updateDomeST);
    for (QDoubleSpinBox* field : { ui->dome_s, ui->dome_height, ui->dome_bottom })
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SimpleScreenWidget::updateDomeFromST);
    connect(ui->dome_guess, &QCheckBox::toggled, this, &SimpleScreenWidget::onDomeGuessToggled);
    connect(
        ui->mesh_load, &QPushButton::clicked, this, qOverload<>(&SimpleScreenWidget::importReferenceMesh));
    connect(ui->mesh_fileName, &QLineEdit::editingFinished, this,
        &SimpleScreenWidget::onMeshImportSettingsChanged);
    connect(ui->mesh_units, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &SimpleScreenWidget::onMeshImportSettingsChanged);
    connect(ui->mesh_axis, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &SimpleScreenWidget::onMeshImportSettingsChanged);
    connect(ui->screenType, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &SimpleScreenWidget::indexChangedComboboxScreentype);
    ui->stackedWidget->setCurrentIndex(0);
    // Selected once the connections exist: the import runs with the empty file name.
    ui->mesh_units->setCurrentIndex(2);
    ui->mesh_axis->setCurrentIndex(1);

    // The form's starting values were set before the connections existed, so the derived fields
    // are filled once by hand.
    updateCylinderST();
    updateSphereST();
    updateDomeST();
    updateMeshInfo();

    // The view takes the mesh only once its graphics context exists.
    connect(ui->glWidget, &HvlGLWidget::initialized, this, &SimpleScreenWidget::updateMeshView);

    // The markers are found by object name, plane_marker0 to plane_marker5 and likewise for the
    // other two shapes, so renaming one in the form breaks this lookup. The groups are children of
    // this widget and are deleted with it.
    planeMarkers = new QButtonGroup(this);
    cylinderMarkers = new QButtonGroup(this);
    sphereMarkers = new QButtonGroup(this);
    const std::pair<QButtonGroup*, QString> groups[] = {
        { planeMarkers, QStringLiteral("plane_marker") },
        { cylinderMarkers, QStringLiteral("cylinder_marker") },
        { sphereMarkers, QStringLiteral("sphere_marker") },
    };
    for (const auto& group : groups) {
        group.first->setExclusive(true);
        for (int i = 0; i < 6; ++i)
            group.first->addButton(findChild<QAbstractButton*>(group.second + QString::number(i)));
    }

    // The position in this list is the type id. It has to be filled before setAvailableTypes,
    // which takes the combo box texts from it.
    typeNames << tr("Perspective") << tr("Plane") << tr("Cylinder") << tr("Dome") << tr("Sphere Segment")
              << tr("Custom");
    setAvailableTypes({ 1, 2, 3, 4, 5 });
}

SimpleScreenWidget::~SimpleScreenWidget()
{
    // The file field reports its focus leaving while the children go, after this part is gone.
    disconnect(ui->mesh_fileName, nullptr, this, nullptr);
}

void SimpleScreenWidget::setAvailableTypes(std::vector<int> types)
{
    // Kept in the same order as the combo box entries, because indexChangedComboboxScreentype
    // turns a box index into a type id through this list.
    availableTypes = std::move(types);
    // Clearing and refilling the box changes its index several times; with the signal blocked the
    // page does not follow along and is set once below.
    const QSignalBlocker blocker(ui->screenType);
    ui->screenType->clear();
    // value() yields an empty text for an id outside the list instead of failing.
    for (int id : availableTypes)
        ui->screenType->addItem(typeNames.value(id));
    // An empty list, or one starting with type 0, leaves the page as it was.
    if (!availableTypes.empty() && availableTypes.front() >= 1)
        ui->stackedWidget->setCurrentIndex(availableTypes.front() - 1);
}

void SimpleScreenWidget::setMarkersVisible(bool visible)
{
    for (QButtonGroup* group : { planeMarkers, cylinderMarkers, sphereMarkers })
        for (QAbstractButton* button : group->buttons())
            button->setVisible(visible);
}

// setValue reports only a change, so the explicit call derives chord and depth even when the field
// already held this radius.
void SimpleScreenWidget::setCylinderRadius(double radius)
{
    ui->cylinder_radius->setValue(radius);
    updateCylinderST();
}

void SimpleScreenWidget::setCylinderAngle(double angle)
{
    ui->cylinder_angle->setValue(angle);
    updateCylinderST();
}

int SimpleScreenWidget::typeIndex() const
{
    return ui->screenType->currentIndex();
}

// A changed index turns the page through the combo box's signal. Setting the index it already has
// sends no signal, so a page chosen with showShapePage then stays.
void SimpleScreenWidget::setTypeIndex(int index)
{
    ui->screenType->setCurrentIndex(index);
}

void SimpleScreenWidget::showShapePage(int page)
{
    ui->stackedWidget->setCurrentIndex(page);
}

// Only the defining measures are seeded. While a shape is half filled, its derived fields mix new
// and old values; the derivation after the last measure puts them right. Since updating is set
// during each one, the seeded fields are not recomputed from rounded chords and depths.
void SimpleScreenWidget::seedValues(const AssistantValues& seed)
{
    ui->plane_width->setValue(seed.plane_width);
    ui->plane_height->setValue(seed.plane_height);
    ui->plane_bottom->setValue(seed.plane_bottom);
    setCylinderRadius(seed.cylinder_radius);
    ui->cylinder_height->setValue(seed.cylinder_height);
    ui->cylinder_bottom->setValue(seed.cylinder_bottom);
    setCylinderAngle(seed.cylinder_angle);
    for (const auto& entry : { std::make_pair(ui->dome_radius, seed.dome_radius),
             std::make_pair(ui->dome_pitchMin, seed.dome_pitchMin),
             std::make_pair(ui->dome_posZ, seed.dome_posZ) }) {
        entry.first->setValue(entry.second);
        updateDomeST();
    }
    // sphere_posZ takes part in no derivation, because the sphere's edge heights are counted from
    // its centre.
    for (const auto& entry : { std::make_pair(ui->sphere_radius, seed.sphere_radius),
             std::make_pair(ui->sphere_pitchMin, seed.sphere_pitchMin),
             std::make_pair(ui->sphere_pitchMax, seed.sphere_pitchMax),
             std::make_pair(ui->sphere_heading, seed.sphere_heading),
             std::make_pair(ui->sphere_posZ, seed.sphere_posZ) }) {
        entry.first->setValue(entry.second);
        updateSphereST();
    }
}

// Reads the defining measures alone. They are current in guess mode too, since the derivations
// write them even while they are disabled. The numbers are those the fields hold, after rounding
// and clamping.
AssistantValues SimpleScreenWidget::values() const
{
    AssistantValues values;
    values.plane_width = ui->plane_width->value();
    values.plane_height = ui->plane_height->value();
    values.plane_bottom = ui->plane_bottom->value();
    values.cylinder_radius = ui->cylinder_radius->value();
    values.cylinder_height = ui->cylinder_height->value();
    values.cylinder_bottom = ui->cylinder_bottom->value();
    values.cylinder_angle = ui->cylinder_angle->value();
    values.dome_radius = ui->dome_radius->value();
    values.dome_pitchMin = ui->dome_pitchMin->value();
    values.dome_posZ = ui->dome_posZ->value();
    values.sphere_radius = ui->sphere_radius->value();
    values.sphere_pitchMin = ui->sphere_pitchMin->value();
    values.sphere_pitchMax = ui->sphere_pitchMax->value();
    values.sphere_heading = ui->sphere_heading->value();
    values.sphere_posZ = ui->sphere_posZ->value();
    return values;
}

// The shape pictures carry fields at fixed places: a larger page would tile its picture. The pictures
// are light whatever the desktop's colours, so the check boxes drawn on them take the style's own
// light colours.
void SimpleScreenWidget::fitPictures()
{
    // A minimum equal to the maximum keeps the layout from stretching the page.
    ui->stackedWidget->setFixedSize(ui->stackedWidget->minimumSize());
    for (QCheckBox* guess : { ui->cylinder_guess, ui->dome_guess, ui->sphere_guess }) {
        // A widget with a style sheet takes its colours from the sheet, not from its palette.
        const QColor text = guess->style()->standardPalette().color(QPalette::WindowText);
        // The colour is appended as a bare declaration, so the check box's own sheet must be empty
        // or a list of declarations ending in a semicolon. Each call appends once more.
        guess->setStyleSheet(guess->styleSheet() + QStringLiteral(" color: %1;").arg(text.name()));
    }
}

// Chord and depth follow from half the opening angle a as 2r·sin(a) and r·(1 - cos(a)). A radius
// of 2000 and an angle of 240 degrees give a chord of 3464.1 and a depth of 3000, deeper than the
// radius because the arc passes a half circle.
void SimpleScreenWidget::updateCylinderST()
{
    if (updating)
        return;
    updating = true;
    const double r = ui->cylinder_radius->value();
    const double a = ui->cylinder_angle->value() / 2.0 * kDegToRad;
    writeDerived(ui->cylinder_s, 2.0 * r * std::sin(a));
    writeDerived(ui->cylinder_t, r * (1.0 - std::cos(a)));
    updating = false;
}

void SimpleScreenWidget::updateCylinderFromST()
{
    if (updating)
        return;
    updating = true;
    const double s = ui->cylinder_s->value();
    const double t = ui->cylinder_t->value();
    // The angle below uses this unrounded radius rather than the field's value. A chord of 2000
    // and a depth of 500 give a radius of 1250 and an angle of 2 · 53.13 = 106.26 degrees.
    const double r = arcRadius(s, t);
    writeDerived(ui->cylinder_radius, r);
    writeDerived(ui->cylinder_angle, 2.0 * halfAngle(s, t, r));
    updating = false;
}

// Enabling affects typing only: disabled fields still receive derived values, and setValue on them
// still starts a derivation.
void SimpleScreenWidget::onCylinderGuessToggled(bool checked)
{
    ui->cylinder_s->setEnabled(checked);
    ui->cylinder_t->setEnabled(checked);
    ui->cylinder_radius->setEnabled(!checked);
    ui->cylinder_angle->setEnabled(!checked);
}

void SimpleScreenWidget::updateSphereST()
{
    if (updating)
        return;
    updating = true;
    const double r = ui->sphere_radius->value();
    const double a = ui->sphere_heading->value() / 2.0 * kDegToRad;
    const double pitchMin = ui->sphere_pitchMin->value() * kDegToRad;
    const double pitchMax = ui->sphere_pitchMax->value() * kDegToRad;
    // Chord and depth are measured on the circle of the lower edge, whose radius shrinks with the
    // pitch. Radius 2000, pitches -30 and 30 and heading 180 give a ring of 1732.05, a chord of
    // 3464.1, a depth of 1732.05 and heights of -1000 and 1000 from the centre.
    const double ring = r * std::cos(pitchMin);
    writeDerived(ui->sphere_s, 2.0 * ring * std::sin(a));
    writeDerived(ui->sphere_t, ring * (1.0 - std::cos(a)));
    writeDerived(ui->sphere_h0, r * std::sin(pitchMin));
    writeDerived(ui->sphere_h1, r * std::sin(pitchMax));
    updating = false;
}

void SimpleScreenWidget::updateSphereFromST()
{
    if (updating)
        return;
    updating = true;
    const double s = ui->sphere_s->value();
    const double t = ui->sphere_t->value();
    const double h0 = ui->sphere_h0->value();
    const double h1 = ui->sphere_h1->value();
    const double ring = arcRadius(s, t);
    // Ring radius and lower edge height are the legs of a right triangle with the sphere's radius
    // as hypotenuse: 1732.05 and -1000 give 2000.
    const double r = std::sqrt(ring * ring + h0 * h0);
    writeDerived(ui->sphere_heading, 2.0 * halfAngle(s, t, ring));
    writeDerived(ui->sphere_radius, r);
    writeDerived(ui->sphere_pitchMin, std::asin(h0 / r) * kRadToDeg);
    // An upper edge higher than the radius has no arcsine, so the pitch keeps its former value.
    writeDerived(ui->sphere_pitchMax, std::asin(h1 / r) * kRadToDeg);
    updating = false;
}

void SimpleScreenWidget::onSphereGuessToggled(bool checked)
{
    for (QDoubleSpinBox* field : { ui->sphere_s, ui->sphere_t, ui->sphere_h0, ui->sphere_h1 })
        field->setEnabled(checked);
    for (QDoubleSpinBox* field :
        { ui->sphere_radius, ui->sphere_heading, ui->sphere_pitchMin, ui->sphere_pitchMax })
        field->setEnabled(!checked);
}

// Derives base diameter, height and bottom edge. Radius 5000, a lowest pitch of -30 degrees and a
// centre at 0 give a diameter of 8660.25, a height of 7500 and a bottom at -2500.
void SimpleScreenWidget::updateDomeST()
{
    if (updating)
        return;
    updating = true;
    const double r = ui->dome_radius->value();
    const double pitchMin = ui->dome_pitchMin->value() * kDegToRad;
    const double centreZ = ui->dome_posZ->value();
    writeDerived(ui->dome_s, 2.0 * r * std::cos(pitchMin));
    writeDerived(ui->dome_height, r - r * std::sin(pitchMin));
    writeDerived(ui->dome_bottom, centreZ + r * std::sin(pitchMin));
    updating = false;
}

void SimpleScreenWidget::updateDomeFromST()
{
    if (updating)
        return;
    updating = true;
    const double d = ui->dome_s->value();
    const double h = ui->dome_height->value();
    const double bottom = ui->dome_bottom->value();
    // A vertical cut through the dome is an arc with the base diameter as chord and the height as
    // depth, so the cylinder's formulas serve here too.
    const double r = arcRadius(d, h);
    writeDerived(ui->dome_radius, r);
    // The half angle is counted from the zenith, the pitch from the horizon: a half angle of 120
    // degrees is a pitch of -30.
    writeDerived(ui->dome_pitchMin, 90.0 - halfAngle(d, h, r));
    // Height plus bottom is the top of the dome, and the centre lies one radius below it: 7500 -
    // 2500 - 5000 = 0.
    writeDerived(ui->dome_posZ, h + bottom - r);
    updating = false;
}

void SimpleScreenWidget::onDomeGuessToggled(bool checked)
{
    for (QDoubleSpinBox* field : { ui->dome_s, ui->dome_height, ui->dome_bottom })
        field->setEnabled(checked);
    for (QDoubleSpinBox* field : { ui->dome_radius, ui->dome_pitchMin, ui->dome_posZ })
        field->setEnabled(!checked);
}

void SimpleScreenWidget::indexChangedComboboxScreentype(int index)
{
    // The box reports -1 when it has no selection.
    if (index < 0 || index >= int(availableTypes.size()))
        return;
    const int id = availableTypes[std::size_t(index)];
    // Type 0 has no page of its own, so the page shown before stays.
    if (id >= 1)
        ui->stackedWidget->setCurrentIndex(id - 1);
}
