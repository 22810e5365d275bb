/*
 * Checks that poses and lenses entered in the channel panel reach the project's device and view
 * records of the selected channels, and that the panel shows stored values back. The fixture gives
 * each of the three projectors its own numbers, so a value written to the wrong field or projector
 * is noticed. A panel test selects channels, opens a tab, finds a spin box with box(), types into
 * it and compares whole records. Device records are compared as flat vectors, whose index order is
 * shared by the field names, fieldsOf() and the expected values. Two further tests call the pose
 * conversions directly, without a panel.
 */
#include "core/database/DbSqlite3.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/widgets/Transform3dEdit.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/PoseConversions.h"
#include "ui/channel/widgets/FrustumWidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The order must match fieldsOf() and the values in SetUp(). Tests also use the indexes as plain
// numbers: 0 to 3 are the lens edges, 4 is pos_x and 10 to 15 are the box extents.
const char* const kDeviceFields[] = { "left", "right", "top", "bottom", "pos_x", "pos_y", "pos_z", "heading",
    "pitch", "bank", "boxLeft", "boxRight", "boxFront", "boxBack", "boxBottom", "boxTop" };

// Flattening the record lets a test copy it, change the one element it expects to move and compare
// all the rest as unchanged.
std::vector<float> fieldsOf(const PhysicalDeviceData& d)
{
    return { d.left, d.right, d.top, d.bottom, d.pos_x, d.pos_y, d.pos_z, d.heading, d.pitch, d.bank,
        d.boxLeft, d.boxRight, d.boxFront, d.boxBack, d.boxBottom, d.boxTop };
}

// `expected` needs an entry for each of the 16 fields, in the order of fieldsOf(); it is indexed
// without a size check.
void expectDevice(const PhysicalDeviceData& got, const std::vector<float>& expected)
{
    const std::vector<float> fields = fieldsOf(got);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_FLOAT_EQ(fields[i], expected[i]) << kDeviceFields[i];
}

// The three channels carry different poses, entered by hand (no pose solved from measurements).
class ChannelPoseTest : public ChannelEditorTest
{
protected:
    void SetUp() override
    {
        ChannelEditorTest::SetUp();
        if (HasFatalFailure())
            return;
        // With this on, the device transform and lens are disabled in the panel, so the device
        // edits below need it off.
        project->autoFrustumPM = false;
        for (int i = 0; i < 3; ++i) {
            PhysicalDeviceData device = project->getPhysicalDeviceData(i, false);
            const float f = float(i);
            // Each value carries the projector number: projector 1 gets pos_x 11, left edge 41 and
            // boxLeft -111. Left, back and bottom extents are negative, because the record keeps
            // them signed.
            const std::vector<float> values = { 40 + f, 41 + f, 22 + f, 23 + f, 10 + f, 20 + f, 30 + f, 5 + f,
                6 + f, 7 + f, -110 - f, 120 + f, 5 + f, -210 - f, -130 - f, 140 + f };
            // Pointers in the same order as the values above; swapping two entries in only one of
            // the lists would mix up fields silently.
            float* fields[] = { &device.left, &device.right, &device.top, &device.bottom, &device.pos_x,
                &device.pos_y, &device.pos_z, &device.heading, &device.pitch, &device.bank, &device.boxLeft,
                &device.boxRight, &device.boxFront, &device.boxBack, &device.boxBottom, &device.boxTop };
            for (size_t k = 0; k < values.size(); ++k)
                *fields[k] = values[k];
            project->setPhysicalDeviceData(i, device);

            ViewData view = project->getViewData(i);
            view.x = 100 + f;
            view.y = -200 - f;
            view.z = 300 + f;
            view.heading = 10 + f;
            view.pitch = 20 + f;
            view.roll = 30 + f;
            // Plain known numbers, not derived from the heading, pitch and roll above.
            view.phi = 1;
            view.theta = 2;
            view.kappa = 3;
            project->setViewData(i, view);
        }
    }

    // A box of one of the panel's compound fields (two of them name theirs alike).
    QDoubleSpinBox* box(const char* owner, const char* name)
    {
        // The search starts at the owner, since names such as posX exist in both the device and
        // the view transform. Null comes back if the owner or the box is not found.
        QWidget* parentWidget = child<QWidget>(owner);
        return parentWidget ? parentWidget->findChild<QDoubleSpinBox*>(QLatin1String(name)) : nullptr;
    }
    // Index 1 is the device page and 4 the view page.
    void showTab(int index) { child<QTabWidget>("tw_channelSettings")->setCurrentIndex(index); }
};

TEST_F(ChannelPoseTest, DeviceXTypedForThreeChannelsReachesOnlyThatFieldOfEachAndTheSavedRows)
{
    std::vector<std::vector<float>> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(fieldsOf(project->getPhysicalDeviceData(i, false)));
    // A channel of no project in the selection is left alone.
    HvlChannel detached(nullptr, 7);
    // Channel 1 comes first on purpose: the panel shows the first channel's values, so posX must
    // read 10 + 1 = 11 and not projector 0's 10.
    editor->setChannels({ channel(1), channel(0), &detached, channel(2) });
    showTab(1);
    QDoubleSpinBox* x = box("deviceTransform", "posX");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->value(), 11.0) << "the first channel shown";
    // Cleared so that the flag checked after typing can only come from that edit.
    project->setModified(false);

    typeInto(x, QStringLiteral("500"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::vector<float> expected = before[size_t(i)];
        expected[4] = 500;
        expectDevice(project->getPhysicalDeviceData(i, false), expected);
    }
    EXPECT_EQ(x->value(), 500.0);
    EXPECT_TRUE(project->isModified());

    // Read straight from the table to tell the project's data in memory from what is on disk;
    // pos_y and boxLeft come along to show that neighbouring columns keep their values.
    const std::string sql = "SELECT projector, pos_x, pos_y, boxLeft FROM physicalDevice ORDER BY projector";
    const auto unsaved = storedRows(sql);
    ASSERT_EQ(unsaved.size(), 3u);
    EXPECT_NE(std::stof(unsaved[0][1]), 500.f) << "written on save";
    ASSERT_TRUE(project->save(project->projectFileName));
    const auto saved = storedRows(sql);
    ASSERT_EQ(saved.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(saved[size_t(i)][0], std::to_string(i));
        EXPECT_FLOAT_EQ(std::stof(saved[size_t(i)][1]), 500);
        EXPECT_FLOAT_EQ(std::stof(saved[size_t(i)][2]), 20 + float(i));
        EXPECT_FLOAT_EQ(std::stof(saved[size_t(i)][3]), -110 - float(i));
    }
}

TEST_F(ChannelPoseTest, ZoomAndAspectTypedOnTheDevicePageAreStoredAsOpeningAngles)
{
    int code = 0;
    // Python works out the reference angles independently of the code under test: atan(1) is 45
    // degrees, atan(0.5) about 26.565.
    const QStringList angles = runPython(QStringLiteral("import math\n"
                                                        "print(math.degrees(math.atan(1.0)))\n"
                                                        "print(math.degrees(math.atan(0.5)))\n"),
        {}, &code)
                                   .trimmed()
                                   .split('\n');
    // -1 stands for an interpreter that could not be run and only skips the test; any other
    // non-zero code is a failure.
    if (code == -1)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(code, 0);
    ASSERT_EQ(angles.size(), 2);

    editor->setChannels({ channel(2), channel(0) });
    showTab(1);
    auto* lens = child<FrustumWidget>("deviceFrustum");
    ASSERT_TRUE(lens);
    EXPECT_EQ(lens->findChild<QComboBox*>(QStringLiteral("cb_inputType"))->currentIndex(), 1);
    EXPECT_TRUE(box("deviceFrustum", "sb_near")->isHidden()) << "a lens has no depth planes";
    std::vector<std::vector<float>> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(fieldsOf(project->getPhysicalDeviceData(i, false)));

    // The stored lenses are shifted; this one is not.
    typeInto(box("deviceFrustum", "horizontalShift_zoom"), QStringLiteral("0"));
    typeInto(box("deviceFrustum", "verticalShift_zoom"), QStringLiteral("0"));
    // With no shift, zoom 0.5 and aspect 2 must give a tangent of 1 to each side and 0.5 up and
    // down, a picture twice as wide as high.
    typeInto(box("deviceFrustum", "zoom"), QStringLiteral("0.5"));
    typeInto(box("deviceFrustum", "aspectRatio_zoom"), QStringLiteral("2"));
    const float side = angles[0].toFloat();
    const float vertical = angles[1].toFloat();
    EXPECT_EQ(side, 45.f);
    EXPECT_NEAR(vertical, 26.565, 5e-4);
    for (int i : { 0, 2 }) {
        SCOPED_TRACE(i);
        std::vector<float> expected = before[size_t(i)];
        // Indexes 0 and 1 are left and right, 2 and 3 top and bottom. All four are stored as
        // positive angles.
        expected[0] = expected[1] = side;
        expected[2] = expected[3] = vertical;
        expectDevice(project->getPhysicalDeviceData(i, false), expected);
    }
    expectDevice(project->getPhysicalDeviceData(1, false), before[1]);

    // A zero zoom is no lens: nothing is stored.
    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);
    // Typing 0 must not even send a change signal, and projector 2 keeps the angle stored by the
    // edit before.
    typeInto(box("deviceFrustum", "zoom"), QStringLiteral("0"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FLOAT_EQ(project->getPhysicalDeviceData(2, false).top, vertical);
}

TEST_F(ChannelPoseTest, BoxExtentsAreStoredSignedAndShownAsMagnitudes)
{
    // `field` is the index in fieldsOf(). The user types a magnitude and the side decides the
    // sign: 250 typed for left is stored as -250, for right as 250.
    const struct
    {
        const char* box;
        const char* typed;
        int field;
        float stored;
    } cases[] = {
        { "sb_left", "250", 10, -250 },
        { "sb_right", "250", 11, 250 },
        { "sb_front", "40", 12, 40 },
        { "sb_back", "300", 13, -300 },
        { "sb_bottom", "120", 14, -120 },
        { "sb_top", "90", 15, 90 },
    };
    editor->setChannels({ channel(0), channel(1) });
    showTab(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // Read again for each case because the edits add up: the extents stored by earlier cases
        // belong to the expected record of the next one.
        std::vector<std::vector<float>> expected;
        for (int i = 0; i < 3; ++i)
            expected.push_back(fieldsOf(project->getPhysicalDeviceData(i, false)));
        typeInto(box("gb_deviceShape", c.box), QString::fromLatin1(c.typed));
        expected[0][size_t(c.field)] = expected[1][size_t(c.field)] = c.stored;
        for (int i = 0; i < 3; ++i)
            expectDevice(project->getPhysicalDeviceData(i, false), expected[size_t(i)]);
    }

    // The way back: negative extents are stored from outside the panel, and the boxes must follow
    // without an explicit refresh and drop the sign, -500 showing as 500.
    PhysicalDeviceData stored = project->getPhysicalDeviceData(0, false);
    stored.boxLeft = -500;
    stored.boxBottom = -300;
    stored.boxBack = -200;
    project->setPhysicalDeviceData(0, stored);
    EXPECT_EQ(box("gb_deviceShape", "sb_left")->value(), 500.0);
    EXPECT_EQ(box("gb_deviceShape", "sb_bottom")->value(), 300.0);
    EXPECT_EQ(box("gb_deviceShape", "sb_back")->value(), 200.0);
}

TEST_F(ChannelPoseTest, ASolvedPoseIsShownButNotEdited)
{
    editor->setChannels({ channel(0) });
    EXPECT_TRUE(child<Transform3dEdit>("deviceTransform")->isEnabled());
    EXPECT_TRUE(child<FrustumWidget>("deviceFrustum")->isEnabled());
    project->autoFrustumPM = true;
    // The flag was set directly on the project, so the panel has to be told to look at it again.
    // Only the device fields depend on it; the view transform stays editable.
    editor->updateUI();
    EXPECT_FALSE(child<Transform3dEdit>("deviceTransform")->isEnabled());
    EXPECT_FALSE(child<FrustumWidget>("deviceFrustum")->isEnabled());
    EXPECT_TRUE(child<Transform3dEdit>("viewTransform")->isEnabled());
}

TEST_F(ChannelPoseTest, OnlyARotationFieldRecomputesTheViewOrientation)
{
    const struct
    {
        const char* field;
        const char* typed;
        bool turns;
    } cases[] = {
        { "posX", "750", false },
        { "posY", "-40", false },
        { "posZ", "1200", false },
        { "heading", "35", true },
        { "pitch", "-12.5", true },
        { "bank", "80", true },
    };
    editor->setChannels({ channel(1), channel(2) });
    showTab(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ViewData expected[] = { project->getViewData(1), project->getViewData(2) };
        // 7 serves as a marker: after a position edit it must still be there, after a rotation
        // edit it must have been replaced. It is stored anew before each case, so no case relies
        // on the one before.
        for (ViewData& v : expected)
            v.phi = v.theta = v.kappa = 7;
        for (int i : { 1, 2 })
            project->setViewData(i, expected[i - 1]);
        typeInto(box("viewTransform", c.field), QString::fromLatin1(c.typed));

        const Transform3dEdit* edit = child<Transform3dEdit>("viewTransform");
        const float value = QString::fromLatin1(c.typed).toFloat();
        for (ViewData& v : expected) {
            // Pairs each spin box name with the member it writes, in the same order; the box
            // called "bank" goes to the view's roll.
            float* fields[] = { &v.x, &v.y, &v.z, &v.heading, &v.pitch, &v.roll };
            const char* names[] = { "posX", "posY", "posZ", "heading", "pitch", "bank" };
            for (int k = 0; k < 6; ++k)
                if (QLatin1String(names[k]) == QLatin1String(c.field))
                    *fields[k] = value;
            // The expected orientation is computed from the rotation the widget shows after
            // typing, with x, y and z as heading, pitch and bank. Both selected views are
            // therefore expected to get the same phi, theta and kappa, while each keeps its own
            // untyped angles.
            if (c.turns) {
                amath::Ctransform3D transform;
                transform.setPos(edit->getPosition());
                transform.setHeading(edit->getRotation().x);
                transform.setPitch(edit->getRotation().y);
                transform.setBank(edit->getRotation().z);
                const amath::Avec3<double> turned = transform.getPhiThetaCappa();
                v.phi = float(turned.x);
                v.theta = float(turned.y);
                v.kappa = float(turned.z);
            }
        }
        EXPECT_TRUE(project->getViewData(1) == expected[0]);
        EXPECT_TRUE(project->getViewData(2) == expected[1]);
    }
    // Shows that the last case really replaced the marker, and that kappa and theta differ, so
    // mixing them up would have failed the comparison above.
    EXPECT_NE(project->getViewData(1).phi, 7.f);
    EXPECT_NE(project->getViewData(1).kappa, project->getViewData(1).theta);
}

TEST_F(ChannelPoseTest, ADepthEditWritesTheThreePlanesTogetherWithTheEdges)
{
    editor->setChannels({ channel(0), channel(2) });
    showTab(4);
    auto* frustum = child<FrustumWidget>("viewFrustum");
    ASSERT_TRUE(frustum);
    EXPECT_EQ(box("viewFrustum", "sb_far")->value(), 5000.0) << "the stored planes shown";
    // Fields as they stand when the user ends the Near edit.
    frustum->setFrustum(-1, 1, -0.5f, 0.5f);
    // setValue() does not send editingFinished, so the far and target values wait in their boxes
    // until the Near edit below commits them all.
    box("viewFrustum", "sb_far")->setValue(9000);
    box("viewFrustum", "sb_target")->setValue(4000);
    const ViewData before = project->getViewData(2);

    typeInto(box("viewFrustum", "sb_near"), QStringLiteral("800"));
    for (int i : { 0, 2 }) {
        SCOPED_TRACE(i);
        const ViewData view = project->getViewData(i);
        EXPECT_EQ(view.nearPlane, 800.f);
        EXPECT_EQ(view.farPlane, 9000.f);
        EXPECT_EQ(view.targetPlane, 4000.f);
        // The edges set on the widget are tangents and are stored as positive angles: -1 and 1
        // both become 45 degrees, -0.5 and 0.5 about 26.565.
        EXPECT_FLOAT_EQ(view.left, 45);
        EXPECT_FLOAT_EQ(view.right, 45);
        EXPECT_NEAR(view.top, 26.565, 5e-4);
        EXPECT_NEAR(view.bottom, 26.565, 5e-4);
    }
    EXPECT_EQ(project->getViewData(2).x, before.x) << "each keeps its own pose";
    EXPECT_EQ(project->getViewData(2).heading, before.heading);
    // Projector 1 was not selected and keeps its near plane.
    EXPECT_EQ(project->getViewData(1).nearPlane, 1000.f);
}

TEST(PoseConversions, AQuarterTurnMovesRollAndEdges)
{
    // Start roll, direction, then roll, top, bottom, left, right after; edges start at 20, 10, 30, 40.
    const struct
    {
        // A left turn takes 90 from the roll and moves left to top, right to bottom, bottom to
        // left and top to right; a right turn does the reverse. The roll wraps only once it passes
        // 360 either way: -300 - 90 = -390 becomes -30, 300 + 90 = 390 becomes 30, but 270 + 90 =
        // 360 stays.
        float roll;
        bool left;
        float turned[5];
    } cases[] = {
        { 0, true, { -90, 30, 40, 10, 20 } },
        { 0, false, { 90, 40, 30, 20, 10 } },
        { -300, true, { -30, 30, 40, 10, 20 } },
        { 300, false, { 30, 40, 30, 20, 10 } },
        { 270, false, { 360, 40, 30, 20, 10 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roll << (c.left ? " left" : " right"));
        ViewData view;
        view.x = 1, view.y = 2, view.z = 3, view.heading = 4, view.pitch = 5, view.roll = c.roll;
        view.phi = 6, view.theta = 7, view.kappa = 8;
        view.top = 20, view.bottom = 10, view.left = 30, view.right = 40;
        // Copied from the start view, so position, heading, pitch, phi, theta and kappa are
        // required to stay as they were.
        ViewData expected = view;
        expected.roll = c.turned[0];
        expected.top = c.turned[1];
        expected.bottom = c.turned[2];
        expected.left = c.turned[3];
        expected.right = c.turned[4];
        c.left ? pose::rotateLeft(view) : pose::rotateRight(view);
        EXPECT_TRUE(view == expected)
            << view.roll << " " << view.top << " " << view.bottom << " " << view.left << " " << view.right;
    }
}

TEST(PoseConversions, EdgesAreOpeningAnglesAndANonFiniteTangentChangesNone)
{
    PhysicalDeviceData device;
    // Tangents are given as left, right, bottom, top, with left and bottom negative on their side
    // of the axis. The record holds them as positive angles, and edgesOf() must put the signs
    // back.
    ASSERT_TRUE(pose::setEdges(device, { -1, 1, -0.5f, 0.5f }));
    EXPECT_EQ(device.left, 45.f);
    EXPECT_EQ(device.right, 45.f);
    EXPECT_NEAR(device.top, 26.565, 5e-4);
    EXPECT_NEAR(device.bottom, 26.565, 5e-4);
    const frustum::Tangents back = pose::edgesOf(device);
    EXPECT_FLOAT_EQ(back.left, -1);
    EXPECT_FLOAT_EQ(back.right, 1);
    EXPECT_FLOAT_EQ(back.bottom, -0.5f);
    EXPECT_FLOAT_EQ(back.top, 0.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad value in each of the four places, the others finite. Had setEdges() written edge by
    // edge, the finite ones would have replaced some of the 12s, so these cases show that all four
    // are checked before any is stored.
    for (const frustum::Tangents& bad :
        { frustum::Tangents { nan, 1, -1, 1 }, frustum::Tangents { -1, inf, -1, 1 },
            frustum::Tangents { -1, 1, -inf, 1 }, frustum::Tangents { -1, 1, -1, nan } }) {
        ViewData view;
        view.left = view.right = view.top = view.bottom = 12;
        EXPECT_FALSE(pose::setEdges(view, bad));
        EXPECT_EQ(view.left, 12.f);
        EXPECT_EQ(view.right, 12.f);
        EXPECT_EQ(view.top, 12.f);
        EXPECT_EQ(view.bottom, 12.f);
    }
}

TEST_F(ChannelPoseTest, RotateButtonsTurnEverySelectedViewAndShowIt)
{
    for (int i : { 0, 2 }) {
        ViewData view = project->getViewData(i);
        // Projector 0 starts at 0 and projector 2 at 270, so one right turn covers both a plain
        // step to 90 and the step onto 360.
        view.roll = i == 0 ? 0 : 270;
        view.top = 20, view.bottom = 10, view.left = 30, view.right = 40;
        project->setViewData(i, view);
    }
    const ViewData start = project->getViewData(0);
    editor->setChannels({ channel(0), channel(2) });
    showTab(4);

    QTest::mouseClick(child<QPushButton>("pb_frustumRotateRight"), Qt::LeftButton);
    EXPECT_EQ(project->getViewData(0).roll, 90.f);
    EXPECT_EQ(project->getViewData(2).roll, 360.f) << "360 stays";
    // The right edge, 40, has moved to the top.
    EXPECT_EQ(project->getViewData(0).top, 40.f);
    EXPECT_EQ(box("viewTransform", "bank")->value(), 90.0) << "shown at once";
    EXPECT_EQ(box("viewFrustum", "sb_top")->text(), QStringLiteral("40.00°"));

    QTest::mouseClick(child<QPushButton>("pb_frustumRotateLeft"), Qt::LeftButton);
    // A left turn must undo the right turn exactly, leaving no rounding behind in any field;
    // projector 2 comes back from 360 to 270.
    EXPECT_TRUE(project->getViewData(0) == start);
    EXPECT_EQ(project->getViewData(2).roll, 270.f);
    EXPECT_EQ(box("viewTransform", "bank")->value(), 0.0);
}

TEST_F(ChannelPoseTest, WithTheDatabaseClosedOnlyTheDeviceSlotsWrite)
{
    editor->setChannels({ channel(0) });
    const ViewData view = project->getViewData(0);
    // As a database that failed to open reads.
    project->database->isOpen = false;
    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);

    // Three ways to edit a view, by transform, rotate button and depth plane: with the database
    // closed none may change it or send a signal.
    showTab(4);
    typeInto(box("viewTransform", "posX"), QStringLiteral("900"));
    QTest::mouseClick(child<QPushButton>("pb_frustumRotateLeft"), Qt::LeftButton);
    typeInto(box("viewFrustum", "sb_near"), QStringLiteral("10"));
    EXPECT_TRUE(project->getViewData(0) == view);
    EXPECT_EQ(changed.count(), 0);

    // Device data is still taken, and the single signal counted belongs to this edit alone.
    showTab(1);
    typeInto(box("deviceTransform", "posX"), QStringLiteral("600"));
    EXPECT_EQ(project->getPhysicalDeviceData(0, false).pos_x, 600.f);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChannelPoseTest, AFrustumWithoutFiniteTangentsIsNeverStored)
{
    editor->setChannels({ channel(1) });
    const PhysicalDeviceData device = project->getPhysicalDeviceData(1, false);
    const ViewData view = project->getViewData(1);
    auto* lens = child<FrustumWidget>("deviceFrustum");
    auto* frustum = child<FrustumWidget>("viewFrustum");
    // Set on the widgets' members directly, so the spin boxes are not involved in bringing in the
    // non-finite values.
    lens->left = std::numeric_limits<float>::quiet_NaN();
    frustum->right = std::numeric_limits<float>::infinity();

    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);
    // Finishing an edit in the lens itself must store nothing at all, which is why no signal is
    // expected.
    emit lens->editingFinished();
    EXPECT_EQ(changed.count(), 0);
    // A changed box alone does not write; the explicit update below collects all device fields,
    // stores posY and leaves out the four edges.
    box("deviceTransform", "posY")->setValue(-77);
    editor->updatePhysicalDeviceData();
    const PhysicalDeviceData written = project->getPhysicalDeviceData(1, false);
    EXPECT_EQ(written.pos_y, -77.f) << "the other fields are written";
    EXPECT_EQ(written.left, device.left);
    EXPECT_EQ(written.right, device.right);
    EXPECT_EQ(written.top, device.top);
    EXPECT_EQ(written.bottom, device.bottom);

    showTab(4);
    // The same rule on the view side: the typed near plane is stored, while one infinite edge
    // keeps all four edges at their old angles.
    typeInto(box("viewFrustum", "sb_near"), QStringLiteral("700"));
    const ViewData stored = project->getViewData(1);
    EXPECT_EQ(stored.nearPlane, 700.f);
    EXPECT_EQ(stored.left, view.left);
    EXPECT_EQ(stored.right, view.right);
    EXPECT_EQ(stored.top, view.top);
    EXPECT_EQ(stored.bottom, view.bottom);
}

} // namespace
