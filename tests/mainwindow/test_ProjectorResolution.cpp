/*
 * Checks what a new projector resolution does to the dot layout and to the stored records. The
 * first test scales the layout of a lone projector object by given factors. The second changes
 * several records of a project by table row and compares the returned lists, the records and the
 * change signals.
 */
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/ProjectorResolution.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

struct Layout
{
    int radius, top, bottom, left, right;
    bool operator==(const Layout& o) const
    {
        return radius == o.radius && top == o.top && bottom == o.bottom && left == o.left && right == o.right;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show named values.
void PrintTo(const Layout& l, std::ostream* os)
{
    *os << "radius " << l.radius << " top " << l.top << " bottom " << l.bottom << " left " << l.left
        << " right " << l.right;
}

Layout ordinary(const Cprojector_base& p)
{
    return { p.dotRadius, p.paddingTop, p.paddingBottom, p.paddingLeft, p.paddingRight };
}

// The radius is the same field as in the ordinary layout; only the paddings are separate.
Layout tarvik(const Cprojector_base& p)
{
    return { p.dotRadius, p.tarvikPaddingTop, p.tarvikPaddingBottom, p.tarvikPaddingLeft,
        p.tarvikPaddingRight };
}

TEST(ProjectorResolution, DotLayoutScalesAcrossWithTheWidthAndDownWithTheHeightTruncated)
{
    const struct
    {
        const char* name;
        int fromWidth, fromHeight, toWidth, toHeight;
        Layout before, after;
    } cases[] = {
        { "width halved", 1920, 1080, 960, 1080, { 21, 9, 11, 15, 17 }, { 10, 9, 11, 7, 8 } },
        { "height halved only", 1920, 1080, 1920, 540, { 21, 9, 11, 15, 17 }, { 21, 4, 5, 15, 17 } },
        { "4K to 2716 across", 3840, 2160, 2716, 2160, { 21, 9, 11, 15, 17 }, { 14, 9, 11, 10, 12 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cprojector_base projector(0, Tpath(), nullptr, nullptr, nullptr);
        projector.dotRadius = c.before.radius;
        // Both layouts start alike, so one expected result serves for both. A radius scaled once
        // per layout would show up as 5 instead of 10 in the first case.
        projector.paddingTop = projector.tarvikPaddingTop = c.before.top;
        projector.paddingBottom = projector.tarvikPaddingBottom = c.before.bottom;
        projector.paddingLeft = projector.tarvikPaddingLeft = c.before.left;
        projector.paddingRight = projector.tarvikPaddingRight = c.before.right;
        // The casts matter: 960 / 1920 in integers would be 0.
        rescaleDotLayout(projector, double(c.toWidth) / c.fromWidth, double(c.toHeight) / c.fromHeight);
        EXPECT_EQ(ordinary(projector), c.after);
        EXPECT_EQ(tarvik(projector), c.after);
    }
}

TEST(ProjectorResolution, ChangeNamesTheRecordsItRewroteAndThoseWithoutAScale)
{
    WorkerProject hall { { 0, 2, 5 } };
    ASSERT_TRUE(hall.ready());
    ProjectorData sizeless = hall.project.getProjectorDataByNum(5);
    // A zero height gives no factor to scale by.
    sizeless.res_y = 0;
    hall.project.updateProjectorData(sizeless);
    ProjectorData atTarget = hall.project.getProjectorDataByNum(2);
    atTarget.res_x = 1280;
    atTarget.res_y = 800;
    hall.project.updateProjectorData(atTarget);
    // The spies are attached after the records are prepared, so they count only what the change
    // itself emits.
    QSignalSpy layout0(hall.project.getBaseProjector(0), &Cprojector_base::settingsChanged);
    QSignalSpy layout2(hall.project.getBaseProjector(2), &Cprojector_base::settingsChanged);
    QSignalSpy layout5(hall.project.getBaseProjector(5), &Cprojector_base::settingsChanged);
    const int radius5 = hall.project.getBaseProjector(5)->dotRadius;

    // Row 7 is beyond the three records.
    const ResolutionChange change = changeProjectorResolution(hall.project, { 2, 7, 1, 0 }, 1280, 800);

    // Rows 2, 1 and 0 stand for numbers 5, 2 and 0. The order of the call is kept, and number 2 is
    // left out because it already has the target size.
    EXPECT_EQ(change.changed, (std::vector<int> { 5, 0 }));
    // Number 5 is in both lists: its record gets the new size while its dot layout stays as it
    // was.
    EXPECT_EQ(change.unscaled, (std::vector<int> { 5 }));
    for (int num : { 0, 2, 5 }) {
        EXPECT_EQ(hall.project.getProjectorDataByNum(num).res_x, 1280) << num;
        EXPECT_EQ(hall.project.getProjectorDataByNum(num).res_y, 800) << num;
    }
    // One signal for the whole rescaling, not one per value.
    EXPECT_EQ(layout0.count(), 1);
    EXPECT_EQ(layout2.count(), 0);
    EXPECT_EQ(layout5.count(), 0);
    EXPECT_EQ(hall.project.getBaseProjector(5)->dotRadius, radius5);
}

} // namespace
