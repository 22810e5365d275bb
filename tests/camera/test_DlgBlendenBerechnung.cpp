#include "core/camera/NoCameraCalibration.h"
#include "core/camera/widgets/DlgBlendenBerechnung.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

// A lens of known focal length and pixel pitch, nothing else.
class FixedLens : public NoCameraCalibration
{
public:
    FixedLens(double focal, double pitch)
        : focal(focal)
    {
        camParam.dxp = pitch;
        camParam.dyp = pitch;
    }
    double getFocalLength() override { return focal; }
    double focal;
};

struct Limits
{
    QString nearText;
    QString farText;
};

Limits press(DlgBlendenBerechnung& dialog, double n, double s)
{
    dialog.findChild<QDoubleSpinBox*>("sb_blende")->setValue(n);
    dialog.findChild<QDoubleSpinBox*>("sb_distance")->setValue(s);
    dialog.findChild<QPushButton*>("pushButton")->click();
    return { dialog.findChild<QLineEdit*>("le_nearpoint")->text(),
        dialog.findChild<QLineEdit*>("le_farpoint")->text() };
}

} // namespace

TEST(DlgBlendenBerechnung, DepthOfFieldTable)
{
    auto lens = std::make_shared<FixedLens>(-8.0, 0.00345); // the sign of the focal length is dropped
    DlgBlendenBerechnung dialog(lens);
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("le_nearpoint")->text().isEmpty());
    const double hyperfocal = 64.0 / (2.8 * 0.00345);
    EXPECT_NEAR(hyperfocal, 6625.2588, 5e-5);

    struct Case
    {
        double s;
        double nearLimit;
        double farLimit;
    };
    const Case cases[] = {
        { 2000, 1537.2424, 2861.3572 },
        { 7000, 3403.6249, 1e8 },
        { 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        const Limits limits = press(dialog, 2.8, c.s);
        bool ok = false;
        const double nearLimit = limits.nearText.toDouble(&ok);
        ASSERT_TRUE(ok) << limits.nearText.toStdString();
        const double farLimit = limits.farText.toDouble(&ok);
        ASSERT_TRUE(ok) << limits.farText.toStdString();
        EXPECT_NEAR(nearLimit, c.nearLimit, 5e-5);
        EXPECT_NEAR(farLimit, c.farLimit, 5e-5);
        // The closed forms, computed apart from the dialog's arithmetic.
        const double f = 8.0;
        EXPECT_NEAR(nearLimit, c.s * (hyperfocal - f) / (hyperfocal + c.s - 2 * f), 1e-9);
        // Shortest exact text: parsing it back gives the very double the dialog computed.
        const double computedNear = c.s / ((c.s - f) / (hyperfocal - f) + 1.0);
        EXPECT_EQ(nearLimit, computedNear);
    }
}

TEST(DlgBlendenBerechnung, FarLimitAtTheHyperfocalDistanceAndInputRanges)
{
    // f = 8, c = 0.5, N = 4: H = 32 exactly, and s = H is no division by zero.
    auto lens = std::make_shared<FixedLens>(8.0, 0.5);
    DlgBlendenBerechnung dialog(lens);
    EXPECT_EQ(press(dialog, 4.0, 32).farText, QStringLiteral("1e+08"));
    EXPECT_NEAR(press(dialog, 4.0, 31).farText.toDouble(), 31.0 * 24.0, 1e-9);

    auto* n = dialog.findChild<QDoubleSpinBox*>("sb_blende");
    auto* s = dialog.findChild<QDoubleSpinBox*>("sb_distance");
    DlgBlendenBerechnung fresh(lens);
    EXPECT_EQ(fresh.findChild<QDoubleSpinBox*>("sb_blende")->value(), 22.0);
    EXPECT_EQ(fresh.findChild<QDoubleSpinBox*>("sb_distance")->value(), 0.0);
    n->setValue(1.0);
    EXPECT_EQ(n->value(), 2.8);
    n->setValue(30.0);
    EXPECT_EQ(n->value(), 22.0);
    s->setValue(200000.0);
    EXPECT_EQ(s->value(), 100000.0);
    EXPECT_EQ(s->decimals(), 0);

    // A model without focal length: H is 0, no comparison holds, the far limit is "infinite".
    DlgBlendenBerechnung none(std::make_shared<FixedLens>(0.0, 0.0));
    const Limits limits = press(none, 2.8, 100);
    EXPECT_EQ(limits.farText, QStringLiteral("1e+08"));
}
