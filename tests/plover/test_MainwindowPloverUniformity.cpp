#include "PloverHall.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/blending/UniformityCorrection.h"
#include "core/geometry/Mapping.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject2d.h"
#include "core/project/UserPrompt.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// A grid no tool makes: 4 x 5 nodes of distinct values.
BrightAdjustGrid customGrid()
{
    BrightAdjustGrid grid;
    grid.setResolution(4, 5, false);
    for (size_t i = 0; i < grid.fadeValues.size(); ++i)
        grid.fadeValues[i] = 0.5 + 0.01 * double(i);
    return grid;
}

bool sameGrid(const BrightAdjustGrid& a, const BrightAdjustGrid& b)
{
    return a.columns == b.columns && a.rows == b.rows && a.fadeValues == b.fadeValues;
}

// Every box asked, answered with `answer`.
struct Boxes
{
    explicit Boxes(UserPrompt::Button answer = UserPrompt::Ok)
        : answer(answer)
    {
    }
    UserPrompt::Button answer;
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler { [this](const UserPrompt::Request& request) {
        asked.push_back(request);
        return answer;
    } };
};

// Every item question, answered with `answer` (none: Cancel).
struct Items
{
    explicit Items(std::optional<QString> answer)
        : answer(std::move(answer))
    {
    }
    std::optional<QString> answer;
    std::vector<UserPrompt::ItemRequest> asked;
    UserPrompt::ScopedItemHandler handler { [this](const UserPrompt::ItemRequest& request) {
        asked.push_back(request);
        return answer;
    } };
};

const QString kSeparately = QStringLiteral("Regard projectors separately");
const QString kGlobal = QStringLiteral("Adjust to global Minimum");

} // namespace

class PloverUniformity : public PloverHallTest
{
protected:
    // Three projectors on a 2000 x 1000 mm wall, each lighting it unevenly (its cells grow along x);
    // the middle one has no measured pairs. Every grid starts as customGrid().
    void openMeasuredHall(bool autoUniformity)
    {
        ASSERT_NO_FATAL_FAILURE(openHall(3, [autoUniformity](SorelProjectKestrel& p) {
            for (int i : { 0, 2 }) {
                const double size = i == 0 ? 1.0 : 1.5;
                storeMeasuredPairs(*p.database, p.projectors[size_t(i)].num, pixelLattice(1920, 1080, 13, 9),
                    [size](double x, double y) {
                        const double u = x / 1920;
                        return amath::Avec3<double>(
                            size * 2000 * u * (0.5 + u), 3000, -size * y * 1000 / 1080);
                    });
            }
            for (const ProjectorData& record : p.projectors)
                p.getProjectorInfo(record.num)->setGrid(customGrid());
            p.autoUniformity = autoUniformity;
        }));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        child<QListView>("lv_projector")->clearSelection();
        for (int row : { 0, 1, 2 })
            loaded.push_back(info(row)->grid);
        ASSERT_EQ(loaded[1].columns, 4);
        ASSERT_EQ(loaded[1].rows, 5);
    }

    // The grid a projector had when the project was opened.
    bool kept(int row) { return sameGrid(info(row)->grid, loaded[size_t(row)]); }
    std::vector<BrightAdjustGrid> loaded;

    SorelProject2d& model() { return window->project; }
    int number(int row) { return model().projectors[size_t(row)].num; }
    ProjectorInfo* info(int row) { return model().getProjectorInfo(number(row)); }

    // A click on the row, with Ctrl to add it to the selection.
    void clickRow(int row, bool control)
    {
        QListView* list = child<QListView>("lv_projector");
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, control ? Qt::ControlModifier : Qt::NoModifier, rect.center());
    }

    LuminanceGrid brightness(int row)
    {
        bool ok = false;
        const LuminanceGrid measured
            = ShadingGeneratorCV::getBrightness(model(), number(row), 8, 8, 0.5, &ok);
        EXPECT_TRUE(ok) << row;
        return measured;
    }

    // Every cell dimmed to `target`: factor x brightness, the darkest cell at 1.
    void expectDimmedTo(int row, double target)
    {
        const LuminanceGrid measured = brightness(row);
        const BrightAdjustGrid& grid = info(row)->grid;
        ASSERT_EQ(grid.columns, 8);
        ASSERT_EQ(grid.rows, 8);
        ASSERT_EQ(grid.fadeValues.size(), 64u);
        for (size_t i = 0; i < 64; ++i)
            EXPECT_NEAR(grid.fadeValues[i] * measured.values[i], target, 1e-9 * target) << row << " " << i;
    }
};

TEST_F(PloverUniformity, CtrlClickedRowsAreTheSelectedNumbersInSelectionOrder)
{
    ASSERT_NO_FATAL_FAILURE(openMeasuredHall(false));
    clickRow(2, false);
    clickRow(0, true);
    EXPECT_EQ(window->selectedProjectorNumbers(), (std::vector<int> { number(2), number(0) }));
    clickRow(1, true);
    EXPECT_EQ(window->selectedProjectorNumbers(), (std::vector<int> { number(2), number(0), number(1) }));
    clickRow(0, true);
    EXPECT_EQ(window->selectedProjectorNumbers(), (std::vector<int> { number(2), number(1) }));
}

TEST_F(PloverUniformity, GenerateDimsTheSelectedProjectorsToTheirOwnOrTheGlobalMinimum)
{
    ASSERT_NO_FATAL_FAILURE(openMeasuredHall(true));
    const LuminanceGrid first = brightness(0);
    const LuminanceGrid third = brightness(2);
    ASSERT_GT(first.maximum / first.minimum, 1.5) << "the wall is lit unevenly";
    ASSERT_LT(third.minimum, first.minimum) << "the larger picture is darker";
    ASSERT_GT(third.minimum, 1.0);

    clickRow(0, false);
    clickRow(2, true);
    {
        SCOPED_TRACE("separately");
        Boxes boxes;
        Items items(kSeparately);
        child<QAction>("actionGenerateUniformityCorrection")->trigger();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Generate Uniformity"));
        const double variation = std::max(first.maximum, third.maximum) / third.minimum;
        EXPECT_EQ(boxes.asked[0].text,
            QStringLiteral("The selected projectors have a calculated brightness variation of %1:1")
                .arg(QString::number(variation, 'g', 6)));
        EXPECT_TRUE(boxes.asked[0].informativeText.isEmpty());
        ASSERT_EQ(items.asked.size(), 1u);
        EXPECT_EQ(items.asked[0].title, QStringLiteral("Generate Uniformity"));
        EXPECT_EQ(items.asked[0].label, QStringLiteral("Type: "));
        EXPECT_EQ(items.asked[0].items, (QStringList { kSeparately, kGlobal }));
        EXPECT_EQ(items.asked[0].current, 0);
        EXPECT_FALSE(items.asked[0].editable);
        expectDimmedTo(0, first.minimum);
        expectDimmedTo(2, third.minimum);
        EXPECT_TRUE(kept(1)) << "not selected";
        EXPECT_FALSE(model().autoUniformity);
        EXPECT_TRUE(model().isModified());
    }

    // The projector without measured pairs joins the selection: it keeps its grid, is named, and
    // leaves the global minimum where the measured ones put it.
    clickRow(1, true);
    {
        SCOPED_TRACE("global");
        Boxes boxes;
        Items items(kGlobal);
        child<QAction>("actionGenerateUniformityCorrection")->trigger();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_TRUE(boxes.asked[0].informativeText.contains(QString::number(number(1))))
            << boxes.asked[0].informativeText.toStdString();
        EXPECT_FALSE(boxes.asked[0].informativeText.contains(QString::number(number(2))));
        expectDimmedTo(0, third.minimum);
        expectDimmedTo(2, third.minimum);
        EXPECT_TRUE(kept(1));
        for (int row : { 0, 2 })
            for (double factor : info(row)->grid.fadeValues) {
                EXPECT_TRUE(std::isfinite(factor));
                EXPECT_LE(factor, 1.0 + 1e-12);
            }
    }
}

TEST_F(PloverUniformity, CancelAtTheTypeChoiceChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openMeasuredHall(true));
    model().setModified(false);
    clickRow(0, false);
    Boxes boxes;
    for (const std::optional<QString>& answer :
        { std::optional<QString>(), std::optional<QString>(QString()) }) {
        Items items(answer);
        child<QAction>("actionGenerateUniformityCorrection")->trigger();
        EXPECT_EQ(items.asked.size(), 1u);
    }
    EXPECT_TRUE(model().autoUniformity);
    for (int row : { 0, 1, 2 })
        EXPECT_TRUE(kept(row)) << row;
    EXPECT_FALSE(model().isModified());
}

TEST_F(PloverUniformity, WithoutSelectionBothToolsWarnAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(openMeasuredHall(true));
    model().setModified(false);
    Boxes boxes;
    Items items(kGlobal);
    child<QAction>("actionGenerateUniformityCorrection")->trigger();
    child<QAction>("actionResetUniformityCorrection")->trigger();
    ASSERT_EQ(boxes.asked.size(), 2u);
    EXPECT_EQ(boxes.asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Generate Uniformity"));
    EXPECT_EQ(boxes.asked[0].text,
        QStringLiteral("No projectors selected.\nSelect at least one projector for uniformity Correction."));
    EXPECT_EQ(boxes.asked[1].title, QStringLiteral("Reset Uniformity"));
    EXPECT_EQ(boxes.asked[1].text,
        QStringLiteral(
            "No projectors selected.\nSelect at least one projector to reset uniformity Correction."));
    EXPECT_TRUE(items.asked.empty());
    EXPECT_TRUE(model().autoUniformity);
    EXPECT_FALSE(model().isModified());
}

TEST_F(PloverUniformity, ResetLeavesNeutralThreeByThreeGridsOnTheSelectedProjectors)
{
    ASSERT_NO_FATAL_FAILURE(openMeasuredHall(true));
    clickRow(0, false);
    {
        Boxes boxes;
        Items items(kSeparately);
        child<QAction>("actionGenerateUniformityCorrection")->trigger();
    }
    ASSERT_EQ(info(0)->grid.fadeValues.size(), 64u);
    model().setAutoUniformity(true);
    model().setModified(false);

    clickRow(1, true);
    {
        SCOPED_TRACE("Cancel");
        Boxes boxes(UserPrompt::Cancel);
        child<QAction>("actionResetUniformityCorrection")->trigger();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text,
            QStringLiteral("This will reset uniformity correction on all selected projectors."));
        EXPECT_EQ(boxes.asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
        EXPECT_EQ(info(0)->grid.fadeValues.size(), 64u);
        EXPECT_TRUE(model().autoUniformity);
        EXPECT_FALSE(model().isModified());
    }
    {
        SCOPED_TRACE("OK");
        Boxes boxes;
        child<QAction>("actionResetUniformityCorrection")->trigger();
        for (int row : { 0, 1 }) {
            EXPECT_EQ(info(row)->grid.columns, 3) << row;
            EXPECT_EQ(info(row)->grid.rows, 3) << row;
            EXPECT_EQ(info(row)->grid.fadeValues, std::vector<double>(9, 1.0)) << row;
        }
        EXPECT_TRUE(kept(2));
        EXPECT_FALSE(model().autoUniformity);
        EXPECT_TRUE(model().isModified());
    }
}

// The Screen Assistant and the aspect-ratio compensation, read back from the saved project.
class PloverScreenTools : public PloverHallTest
{
protected:
    void openScreen(const std::function<void(Mapping&, ShadingInfo&)>& prepare)
    {
        ASSERT_NO_FATAL_FAILURE(openHall(
            1, [prepare](SorelProjectKestrel& p) { prepare(*p.mappings.front(), *p.shadingInfos.front()); }));
    }
    Mapping& screen() { return *window->project.mappings.front(); }

    // Saves through the window, closes it and reads the file back.
    std::unique_ptr<SorelProject2d> saved()
    {
        Boxes boxes;
        child<QAction>("actionSaveProject")->trigger();
        EXPECT_TRUE(boxes.asked.empty());
        window.reset();
        auto reread = std::make_unique<SorelProject2d>();
        EXPECT_TRUE(reread->load(projectFile));
        return reread;
    }

    // Opens the assistant and hands its dialog and screen editor to `act`.
    bool withAssistant(const std::function<void(QDialog&, SimpleScreenWidget&)>& act)
    {
        QAction* entry = nullptr;
        for (QAction* action : child<QMenu>("menuExtras")->actions())
            if (action->text() == QLatin1String("Screen Assistant..."))
                entry = action;
        EXPECT_TRUE(entry && entry->isEnabled());
        if (!entry)
            return false;
        return withModalDialog([entry] { entry->trigger(); },
            [&](QDialog& dialog) {
                auto* editor = dialog.findChild<SimpleScreenWidget*>();
                ASSERT_TRUE(editor);
                act(dialog, *editor);
            });
    }

    static void press(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    }

    static void typeInto(QDoubleSpinBox* field, const QString& text)
    {
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

TEST_F(PloverScreenTools, TheAssistantOnADomeShowsNoTypeAndOkAloneChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openScreen([](Mapping& m, ShadingInfo&) {
        m.setMappingType(Mapping::SphericalPolar);
        m.sphere.radius = 3000;
        m.sphere.pitchMin = -10;
    }));
    window->project.setModified(false);
    const bool ran = withAssistant([](QDialog& dialog, SimpleScreenWidget& editor) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Screen Assistant"));
        QStringList types;
        for (int i = 0; i < formChild<QComboBox>(editor, "screenType")->count(); ++i)
            types << formChild<QComboBox>(editor, "screenType")->itemText(i);
        EXPECT_EQ(types, (QStringList { "Plane", "Cylinder", "Sphere Segment" }));
        EXPECT_EQ(formChild<QComboBox>(editor, "screenType")->currentIndex(), -1);
        EXPECT_EQ(formChild<QStackedWidget>(editor, "stackedWidget")->currentWidget(),
            formChild<QWidget>(editor, "pageDome"));
        EXPECT_EQ(formChild<QDoubleSpinBox>(editor, "dome_radius")->value(), 3000);
        EXPECT_EQ(formChild<QDoubleSpinBox>(editor, "dome_pitchMin")->value(), -10);
        press(dialog, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(screen().getMappingType(), Mapping::SphericalPolar);
    EXPECT_FALSE(window->project.isModified());

    // Choosing Cylinder turns the dome into a cylinder standing at the origin; radius and angle follow
    // from the typed chord and depth.
    double radius = 0;
    double angle = 0;
    ASSERT_TRUE(withAssistant([&](QDialog& dialog, SimpleScreenWidget& editor) {
        formChild<QComboBox>(editor, "screenType")->setFocus();
        QTest::keyClick(formChild<QComboBox>(editor, "screenType"), Qt::Key_Down);
        QTest::keyClick(formChild<QComboBox>(editor, "screenType"), Qt::Key_Down);
        EXPECT_EQ(formChild<QComboBox>(editor, "screenType")->currentText(), QStringLiteral("Cylinder"));
        EXPECT_EQ(formChild<QStackedWidget>(editor, "stackedWidget")->currentWidget(),
            formChild<QWidget>(editor, "pageCylinder"));
        typeInto(formChild<QDoubleSpinBox>(editor, "cylinder_s"), QStringLiteral("4000"));
        typeInto(formChild<QDoubleSpinBox>(editor, "cylinder_t"), QStringLiteral("1000"));
        typeInto(formChild<QDoubleSpinBox>(editor, "cylinder_height"), QStringLiteral("1800"));
        typeInto(formChild<QDoubleSpinBox>(editor, "cylinder_bottom"), QStringLiteral("200"));
        radius = formChild<QDoubleSpinBox>(editor, "cylinder_radius")->value();
        angle = formChild<QDoubleSpinBox>(editor, "cylinder_angle")->value();
        press(dialog, QDialogButtonBox::Ok);
    }));
    const std::unique_ptr<SorelProject2d> reread = saved();
    const Mapping& m = *reread->mappings.front();
    EXPECT_EQ(m.getMappingType(), Mapping::Cylindrical);
    EXPECT_EQ(radius, 2500);
    EXPECT_NEAR(angle, 106.26, 0.05);
    EXPECT_EQ(m.cylinder.radius, radius);
    EXPECT_EQ(m.cylinder.height.min, 200);
    EXPECT_EQ(m.cylinder.height.max, 2000);
    EXPECT_EQ(m.cylinder.headingMin, -angle / 2);
    EXPECT_EQ(m.cylinder.headingMax, angle / 2);
    EXPECT_EQ(m.transform.getPos().x, 0);
    EXPECT_EQ(m.transform.getPos().y, 0);
    EXPECT_EQ(m.transform.getPos().z, 0);
}

TEST_F(PloverScreenTools, TheAssistantPlaneSpansTheTypedSizeAndCancelKeepsTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(openScreen([](Mapping& m, ShadingInfo&) {
        m.setMappingType(Mapping::Orthographic);
        m.plane.width = { 0, 1000 };
        m.plane.height = { 0, 700 };
        m.plane.distance = 40;
        m.transform.setPos(amath::Avec3<double>(5, 6, 7));
        m.transform.setHeading(30);
    }));
    window->project.setModified(false);
    ASSERT_TRUE(withAssistant([](QDialog& dialog, SimpleScreenWidget& editor) {
        EXPECT_EQ(formChild<QComboBox>(editor, "screenType")->currentText(), QStringLiteral("Plane"));
        EXPECT_EQ(formChild<QDoubleSpinBox>(editor, "plane_width")->value(), 1000);
        EXPECT_EQ(formChild<QDoubleSpinBox>(editor, "plane_height")->value(), 700);
        typeInto(formChild<QDoubleSpinBox>(editor, "plane_width"), QStringLiteral("9"));
        press(dialog, QDialogButtonBox::Cancel);
    }));
    EXPECT_EQ(screen().plane.width.max, 1000);
    EXPECT_EQ(screen().plane.distance, 40);
    EXPECT_FALSE(window->project.isModified());

    ASSERT_TRUE(withAssistant([](QDialog& dialog, SimpleScreenWidget& editor) {
        typeInto(formChild<QDoubleSpinBox>(editor, "plane_width"), QStringLiteral("4000"));
        typeInto(formChild<QDoubleSpinBox>(editor, "plane_height"), QStringLiteral("2000"));
        typeInto(formChild<QDoubleSpinBox>(editor, "plane_bottom"), QStringLiteral("500"));
        press(dialog, QDialogButtonBox::Ok);
    }));
    EXPECT_TRUE(window->project.isModified());
    const std::unique_ptr<SorelProject2d> reread = saved();
    const Mapping& m = *reread->mappings.front();
    EXPECT_EQ(m.getMappingType(), Mapping::Orthographic);
    EXPECT_EQ(m.plane.width.min, -2000);
    EXPECT_EQ(m.plane.width.max, 2000);
    EXPECT_EQ(m.plane.height.min, 500);
    EXPECT_EQ(m.plane.height.max, 2500);
    EXPECT_EQ(m.plane.distance, 0);
    EXPECT_EQ(m.transform.getPos().x, 0);
    EXPECT_EQ(m.transform.getPos().z, 0);
    EXPECT_EQ(m.transform.getHeading(), 0);
}

TEST_F(PloverScreenTools, CompensationSqueezesTextureSpaceAndHardensTheFadeout)
{
    struct Case
    {
        double ratio;
        double scaleX, scaleY;
    };
    for (const Case& c : { Case { 2, 1, 0.5 }, Case { 0.5, 0.5, 1 }, Case { 1, 1, 1 } }) {
        SCOPED_TRACE(c.ratio);
        ASSERT_NO_FATAL_FAILURE(openScreen([](Mapping& m, ShadingInfo& region) {
            m.setMappingType(Mapping::Orthographic);
            m.plane.width = { 0, 4000 };
            m.plane.height = { 0, 1000 };
            m.uvTransform.setPos(0.25, 0.125);
            m.uvTransform.setPivot(0.5, 0.5);
            m.uvTransform.setRot(15);
            region.type = 1;
            region.rectangular.smoothCorners = false;
            region.rectangular.leftStop = 0.2f;
        }));
        std::vector<UserPrompt::NumberRequest> numbers;
        UserPrompt::ScopedNumberHandler answer([&](const UserPrompt::NumberRequest& request) {
            numbers.push_back(request);
            return std::optional<double>(c.ratio);
        });
        Boxes boxes(UserPrompt::Yes);
        child<QAction>("actionCompensateScreenAspectRatio")->trigger();
        ASSERT_EQ(numbers.size(), 1u);
        EXPECT_EQ(numbers[0].title, QStringLiteral("Compensate Aspect Ratio"));
        EXPECT_EQ(numbers[0].label, QStringLiteral("Aspect Ratio"));
        EXPECT_EQ(numbers[0].kind, UserPrompt::NumberRequest::Kind::Decimal);
        EXPECT_EQ(numbers[0].value, 4.0);
        EXPECT_EQ(numbers[0].minimum, 0.001);
        EXPECT_EQ(numbers[0].maximum, 1000);
        EXPECT_EQ(numbers[0].decimals, 4);
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, QStringLiteral("Adjust fadeout?"));
        EXPECT_EQ(boxes.asked[0].buttons, UserPrompt::Yes | UserPrompt::No);
        EXPECT_EQ(boxes.asked[0].defaultButton, UserPrompt::Yes);

        const std::unique_ptr<SorelProject2d> reread = saved();
        const amath::Ctransform2D& uv = reread->mappings.front()->uvTransform;
        EXPECT_EQ(uv.getScale().x, c.scaleX);
        EXPECT_EQ(uv.getScale().y, c.scaleY);
        EXPECT_EQ(uv.getPos().x, 0);
        EXPECT_EQ(uv.getPos().y, 0);
        EXPECT_EQ(uv.getPivot().x, 0);
        EXPECT_EQ(uv.getPivot().y, 0);
        EXPECT_EQ(uv.getRot(), 15);
        const ShadingInfo& region = *reread->shadingInfos.front();
        EXPECT_EQ(region.type, 2);
        const RectangularFadeout& fade = region.rectangular;
        EXPECT_EQ(fade.rightStart, float(c.scaleX));
        EXPECT_EQ(fade.rightStop, float(c.scaleX));
        EXPECT_EQ(fade.bottomStart, float(c.scaleY));
        EXPECT_EQ(fade.bottomStop, float(c.scaleY));
        EXPECT_EQ(fade.leftStart, 0.0f);
        EXPECT_EQ(fade.leftStop, 0.0f);
        EXPECT_EQ(fade.topStart, 0.0f);
        EXPECT_EQ(fade.topStop, 0.0f);
        EXPECT_FALSE(fade.smoothCorners) << "kept";
        TearDown();
    }
}

TEST_F(PloverScreenTools, CompensationAnsweredNoKeepsTheFadeoutAndCancelKeepsEverything)
{
    ASSERT_NO_FATAL_FAILURE(openScreen([](Mapping& m, ShadingInfo& region) {
        m.setMappingType(Mapping::Orthographic);
        m.plane.width = { 0, 3000 };
        m.plane.height = { 0, 1000 };
        region.type = 1;
        region.rectangular.rightStart = 0.75f;
    }));
    window->project.setModified(false);
    {
        UserPrompt::ScopedNumberHandler cancel(
            [](const UserPrompt::NumberRequest&) { return std::optional<double>(); });
        Boxes boxes(UserPrompt::Yes);
        child<QAction>("actionCompensateScreenAspectRatio")->trigger();
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_EQ(screen().uvTransform.getScale().x, 1);
        EXPECT_EQ(screen().uvTransform.getScale().y, 1);
        EXPECT_FALSE(window->project.isModified());
    }
    UserPrompt::ScopedNumberHandler four(
        [](const UserPrompt::NumberRequest&) { return std::optional<double>(4); });
    Boxes boxes(UserPrompt::No);
    child<QAction>("actionCompensateScreenAspectRatio")->trigger();
    ASSERT_EQ(boxes.asked.size(), 1u);
    const std::unique_ptr<SorelProject2d> reread = saved();
    EXPECT_EQ(reread->mappings.front()->uvTransform.getScale().x, 1);
    EXPECT_EQ(reread->mappings.front()->uvTransform.getScale().y, 0.25);
    EXPECT_EQ(reread->shadingInfos.front()->type, 1);
    EXPECT_EQ(reread->shadingInfos.front()->rectangular.rightStart, 0.75f);
    EXPECT_EQ(reread->shadingInfos.front()->rectangular.bottomStop, 1.0f);
}
