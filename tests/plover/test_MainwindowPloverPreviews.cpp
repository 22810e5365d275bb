/*
 * Triggers the preview entries and slots of the Plover main window and checks which drawing
 * commands the recorded projector outputs receive. The fixture opens a hall, gives its projectors
 * exact warps and empties the records, so open() comes first in each test that needs projectors.
 * Where ProjectorPreview has a direct call for one projector, expected() records that call on each
 * projector, the test triggers the window's entry, and received() must return the same lists. Both
 * paths write into the same records, which therefore have to be emptied in between. Outlines,
 * which have no such reference here, are checked against literal commands and counts.
 */
#include "PloverHall.h"

#include "core/geometry/IdentityInterpolation.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/HvlChannel.h"
#include "core/project/ShadingInfo.h"
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using amath::Avec2;
using Calls = std::vector<std::string>;

// Counts the calls that begin with `prefix`; a call shorter than the prefix does not match. A
// trailing space separates commands with a common start: "drawRectangle " leaves out
// "drawRectangleRGB".
int count(const Calls& calls, const std::string& prefix)
{
    int n = 0;
    for (const std::string& call : calls)
        n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Halves and shifts image coordinates into the projector; its inverse below undoes it exactly in binary.
class Affine : public math::Interpolation
{
public:
    Affine(double scale, double offset)
        : scale(scale)
        , offset(offset)
    {
    }
    using Interpolation::perform_ptn;
    // Both axes take the same factor and offset. With 0.5 and 0.5 the projector corner (0, 0)
    // becomes image (0.5, 0.5); with 2 and -1 that point becomes (0, 0) again.
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        return { p.x * scale + offset, p.y * scale + offset };
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::IDENTITY; }

private:
    double scale, offset;
};

} // namespace

// Projectors are addressed by position: entry k of `numbers`, of received() and of expected()
// belongs to the same projector, and entry 0 is the one with the identity warp.
class PloverPreviews : public PloverHallTest
{
protected:
    // Call through ASSERT_NO_FATAL_FAILURE.
    void open(int channels)
    {
        ASSERT_NO_FATAL_FAILURE(openHall(channels));
        // The replacement returns at once, so a preview that sleeps between its commands does not
        // slow the tests down.
        window->projectorPreview->sleep = [](int) {};
        SorelProject2d& p = window->project;
        // Exact warps: the first projector shows the image as it is, the second its lower right quarter
        // (image = 0.5 projector + 0.5), so F(G(p)) = p bit for bit.
        p.imageWarpsValid = true;
        // Each projector needs both directions under its own number: an outline goes from its
        // projector into the image and from there into every projector that shows it. The same
        // pass fills `numbers`, which fixes the record order.
        for (size_t k = 0; k < p.projectors.size(); ++k) {
            const int num = p.projectors[k].num;
            numbers.push_back(num);
            if (k == 0) {
                p.transformationsImgToProj[num] = std::make_shared<math::IdentityInterpolation>();
                p.transformationsProjToImg[num] = std::make_shared<math::IdentityInterpolation>();
            } else {
                p.transformationsImgToProj[num] = std::make_shared<Affine>(2.0, -1.0);
                p.transformationsProjToImg[num] = std::make_shared<Affine>(0.5, 0.5);
            }
            // The returned projector is not used here; the call is made for its effect alone.
            for (HvlChannel* channel : p.channels)
                if (channel->number == num)
                    channel->getRemoteProjector();
        }
        // The list comes up with its rows selected; the tests choose their own highlight.
        child<QListView>("lv_projector")->selectionModel()->clearSelection();
        // The tests compare whole call lists and index into them, so whatever the setup has
        // recorded must be gone before they start.
        clearCalls();
    }
    // Empties the lists but keeps the outputs themselves, so the next command for a projector is
    // again at index 0.
    void clearCalls()
    {
        for (auto& entry : outputs.outputs)
            entry.second->calls.clear();
    }
    // Finds a preview entry by its exact text. A miss is reported as a non-fatal failure and gives
    // null, so the caller has to check the pointer before using it.
    QAction* entry(const QString& text)
    {
        for (QAction* action : child<QMenu>("menuPreview")->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    // QAction::trigger() does nothing on a disabled action. The check for it turns that case into
    // a clear failure instead of empty call lists later. The assertions return from this helper
    // only, so it too is called through ASSERT_NO_FATAL_FAILURE.
    void trigger(const QString& text)
    {
        QAction* action = entry(text);
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled()) << text.toStdString();
        action->trigger();
    }
    // ClearAndSelect drops the earlier selection, so exactly this row stays highlighted.
    void selectOnly(int row)
    {
        QItemSelectionModel* selection = child<QListView>("lv_projector")->selectionModel();
        selection->select(child<QListView>("lv_projector")->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // What every projector got, in record order.
    std::vector<Calls> received()
    {
        std::vector<Calls> all;
        for (int num : numbers)
            all.push_back(outputs.callsOf(num));
        return all;
    }
    // What the direct call on every projector sends, highlighted where `highlight(k)` says.
    std::vector<Calls> expected(
        const std::function<void(ProjectorPreview&, int num, bool highlight)>& call,
        const std::function<bool(int k)>& highlight = [](int) { return false; })
    {
        // The records are emptied before and after the reference calls. A test must therefore
        // fetch received() before it asks for the next expectation, or the window's calls are
        // lost. The default highlight, none, fits the selection that open() has cleared.
        clearCalls();
        for (size_t k = 0; k < numbers.size(); ++k)
            call(*window->projectorPreview, numbers[k], highlight(int(k)));
        std::vector<Calls> all = received();
        clearCalls();
        return all;
    }

    // Filled by open() in the order of the project's projector list; it stays empty in a test that
    // opens no hall.
    std::vector<int> numbers;
};

TEST_F(PloverPreviews, EveryEntryReachesEveryProjectorWithItsArguments)
{
    ASSERT_NO_FATAL_FAILURE(open(2));
    window->project.shadingInfos[0]->type = 1;
    using Call = std::function<void(ProjectorPreview&, int, bool)>;
    // Each row pairs a menu text with the direct call that serves as its reference. Both end in
    // the same ProjectorPreview, so a match proves the entry's routing and arguments, not that the
    // picture itself is right.
    const struct
    {
        const char* text;
        Call call;
    } cases[] = {
        { "Preview Black", [](ProjectorPreview& p, int n, bool) { p.previewColor(n, 0, 0, 0); } },
        { "Preview White", [](ProjectorPreview& p, int n, bool) { p.previewColor(n, 255, 255, 255); } },
        { "Preview Cutting", [](ProjectorPreview& p, int n, bool) { p.previewWarping2d(n, false, false); } },
        { "Preview Warping", [](ProjectorPreview& p, int n, bool) { p.previewWarping2d(n, true, true); } },
        { "Preview Shading", [](ProjectorPreview& p, int n, bool) { p.previewShading(n, 0); } },
        { "Preview Fadeout", [](ProjectorPreview& p, int n, bool h) { p.previewFadeout(n, h); } },
        { "Preview Uniformity",
            [](ProjectorPreview& p, int n, bool) { p.previewUniformity(n, 255, 255, 255); } },
        { "Preview Grid",
            [](ProjectorPreview& p, int n, bool h) {
                p.previewRectangularGridSubdivided(n, 50, 50, h, false);
            } },
        { "Preview Polar Grid",
            [](ProjectorPreview& p, int n, bool h) {
                p.previewRectangularGridSubdivided(n, 72, 36, h, false);
            } },
        { "Preview Half Polar Grid",
            [](ProjectorPreview& p, int n, bool h) {
                p.previewRectangularGridSubdivided(n, 72, 18, h, false);
            } },
        { "Preview Black Level Adjustment",
            [](ProjectorPreview& p, int n, bool) { p.previewShading(n, 1); } },
    };
    std::vector<std::vector<Calls>> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Has to come before the trigger, because it empties the records on its way.
        const std::vector<Calls> want = expected(c.call);
        ASSERT_NO_FATAL_FAILURE(trigger(QString::fromLatin1(c.text)));
        const std::vector<Calls> got = received();
        EXPECT_EQ(got, want);
        // The swap must be the last command of each list. The check for an empty list comes first
        // because back() on an empty vector is undefined.
        for (const Calls& calls : got) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "bufferSwapRequest");
        }
        // Kept for the pairwise comparison after the loop: eleven rows give 55 pairs.
        seen.push_back(got);
        clearCalls();
    }
    // The pictures tell the entries apart, so each comparison above pins its own arguments.
    for (size_t a = 0; a < seen.size(); ++a)
        for (size_t b = a + 1; b < seen.size(); ++b)
            EXPECT_NE(seen[a], seen[b]) << cases[a].text << " / " << cases[b].text;

    // The slots the window offers beyond its entries.
    const struct
    {
        const char* name;
        std::function<void()> slot;
        Call call;
    } extra[] = {
        { "colour", [&] { window->previewColor(QColor(1, 2, 3)); },
            [](ProjectorPreview& p, int n, bool) { p.previewColor(n, 1, 2, 3); } },
        { "shading", [&] { window->previewShading(); },
            [](ProjectorPreview& p, int n, bool) { p.previewShading(n, 0); } },
        { "3D shading", [&] { window->previewShading(2); },
            [](ProjectorPreview& p, int n, bool) { p.previewShading(n, 2); } },
    };
    // previewShading() without an argument must send what mode 0 sends, the same picture as the
    // "Preview Shading" entry.
    for (const auto& s : extra) {
        SCOPED_TRACE(s.name);
        const std::vector<Calls> want = expected(s.call);
        s.slot();
        EXPECT_EQ(received(), want);
        clearCalls();
    }
}

// With row 1 selected, the second projector must get the highlighted form of a picture while the
// first gets the plain one.
TEST_F(PloverPreviews, HighlightFollowsTheListSelection)
{
    ASSERT_NO_FATAL_FAILURE(open(2));
    window->project.shadingInfos[0]->type = 2;
    selectOnly(1);
    // Takes the position in `numbers`, not the projector number; position 1 matches the list row
    // selected above.
    const auto second = [](int k) { return k == 1; };

    const std::vector<Calls> grid = expected(
        [](ProjectorPreview& p, int n, bool h) { p.previewRectangularGridSubdivided(n, 50, 50, h, false); },
        second);
    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Grid")));
    EXPECT_EQ(received(), grid);
    // Index 1 is the second command of each list. The literal colours pin the highlight itself,
    // which the comparison with the direct call would miss if both lost it: black for the plain
    // projector, dark grey for the selected one.
    EXPECT_EQ(grid[0][1], "clear 0 0 0");
    EXPECT_EQ(grid[1][1], "clear 32 32 32");
    clearCalls();

    const std::vector<Calls> fade
        = expected([](ProjectorPreview& p, int n, bool h) { p.previewFadeout(n, h); }, second);
    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Fadeout")));
    EXPECT_EQ(received(), fade);
    // The highlight of the fadeout shows as four additional filled rectangles, not as another
    // background.
    EXPECT_EQ(count(fade[0], "drawRectangleRGB"), 0);
    EXPECT_EQ(count(fade[1], "drawRectangleRGB"), 4);
    clearCalls();

    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Outlines")));
    // No direct call gives a reference here, so the background colours are checked in the window's
    // own output.
    const std::vector<Calls> lines = received();
    EXPECT_EQ(lines[0][1], "clear 0 0 0");
    EXPECT_EQ(lines[1][1], "clear 64 64 64");
    clearCalls();

    // Colours take no highlight.
    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview White")));
    EXPECT_EQ(received()[1], Calls({ "switchMode 0", "clear 255 255 255", "bufferSwapRequest" }));
}

// The orientation is asked first and the width second. A missing answer to either must leave the
// projectors untouched, and a missing orientation must also suppress the second question.
TEST_F(PloverPreviews, StripesAskOrientationThenWidth)
{
    ASSERT_NO_FATAL_FAILURE(open(2));
    const struct
    {
        const char* name;
        // std::nullopt stands for a cancelled question, an empty string for an answer without
        // text; both end the dialogue after one question.
        std::optional<QString> orientation;
        std::optional<double> width;
        // `vertical` is read only in rows with `sent` set.
        bool sent, vertical;
        int questions;
    } cases[] = {
        { "vertical 3", QStringLiteral("Vertical"), 3.0, true, true, 2 },
        { "horizontal 7", QStringLiteral("Horizontal"), 7.0, true, false, 2 },
        { "width cancelled", QStringLiteral("Vertical"), std::nullopt, false, false, 2 },
        { "orientation cancelled", std::nullopt, 3.0, false, false, 1 },
        { "empty orientation", QString(), 3.0, false, false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UserPrompt::ItemRequest> items;
        std::vector<UserPrompt::NumberRequest> widths;
        // Both handlers log the request before they answer from the current row, so the texts and
        // limits can be checked after the trigger.
        UserPrompt::ScopedItemHandler itemAnswer([&](const UserPrompt::ItemRequest& r) {
            items.push_back(r);
            return c.orientation;
        });
        UserPrompt::ScopedNumberHandler numberAnswer([&](const UserPrompt::NumberRequest& r) {
            widths.push_back(r);
            return c.width;
        });
        // The width is dereferenced only for rows that send, where it holds a value. The other
        // rows expect one empty list per projector, not an empty vector, because received()
        // returns an entry for each number.
        const std::vector<Calls> want = c.sent ? expected([&](ProjectorPreview& p, int n, bool) {
            p.previewStripes(n, c.vertical, int(*c.width));
        })
                                               : std::vector<Calls>(numbers.size());
        ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Stripes")));
        EXPECT_EQ(received(), want);
        if (c.sent) {
            // A stripe and its gap take twice the width, and the integer division drops a partial
            // pair: vertical 3 gives 1920 / 6 = 320 rectangles, horizontal 7 gives 1080 / 14 = 77.
            for (const Calls& calls : want)
                EXPECT_EQ(count(calls, "drawRectangle "),
                    c.vertical ? 1920 / (2 * int(*c.width)) : 1080 / (2 * int(*c.width)));
        }
        // The total must be right before items[0] is read; a dialogue without questions stops
        // here.
        ASSERT_EQ(int(items.size() + widths.size()), c.questions);
        EXPECT_EQ(items[0].title, QStringLiteral("Line Orientation"));
        EXPECT_EQ(items[0].label, QStringLiteral("Orientation:"));
        EXPECT_EQ(items[0].items, QStringList({ "Horizontal", "Vertical" }));
        EXPECT_EQ(items[0].current, 0);
        EXPECT_FALSE(items[0].editable);
        if (!widths.empty()) {
            EXPECT_EQ(widths[0].kind, UserPrompt::NumberRequest::Kind::Integer);
            EXPECT_EQ(widths[0].title, QStringLiteral("Line Width"));
            EXPECT_EQ(widths[0].label, QStringLiteral("Width:"));
            EXPECT_EQ(widths[0].value, 1);
            EXPECT_EQ(widths[0].minimum, 1);
            EXPECT_EQ(widths[0].maximum, 100);
            EXPECT_EQ(widths[0].step, 1);
        }
        clearCalls();
    }
}

TEST_F(PloverPreviews, OutlinesOfAllProjectorsReachEveryProjector)
{
    ASSERT_NO_FATAL_FAILURE(open(2));
    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Outlines")));
    const std::vector<Calls> got = received();
    // 36 segments per projector outline, all of them on both: the warps invert each other everywhere,
    // so even the parts beyond the second projector's picture are sent.
    EXPECT_EQ(count(got[0], "drawLineRGB "), 72);
    // Seen from the second projector, the first one's image corner (0, 0) lies at 2 * 0 - 1 = -1
    // on both axes, outside its picture, yet its segments count.
    EXPECT_EQ(count(got[1], "drawLineRGB "), 72);
    // The second projector's outline (image 0.5 to 1) is its own border on it.
    EXPECT_NE(std::find(got[1].begin(), got[1].end(), "drawLineRGB 0 0 213 0 255 255 255"), got[1].end());
    // The first projector's top row, first step: image (0, 0) to (1/9, 0) at 1920 x 1080.
    EXPECT_EQ(got[0][2], "drawLineRGB 0 0 213 0 255 255 255");

    // A projector without a projector-to-image warp contributes no outline.
    clearCalls();
    SorelProject2d& p = window->project;
    const int second = numbers[1];
    // Both directions go, so the project holds no cached warp for this projector any more.
    p.transformationsProjToImg.erase(second);
    p.transformationsImgToProj.erase(second);
    {
        // Without cached warps the project would rebuild them from its measurements: the hall has none.
        ASSERT_EQ(p.getTransformationProjToImg(second), nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Outlines")));
    // What remains is the first projector's own outline: 72 - 36 = 36.
    EXPECT_EQ(count(received()[0], "drawLineRGB "), 36);
}

// The single projector has the identity warp, so its outline is the border of its own picture and
// no second outline is added.
TEST_F(PloverPreviews, OneProjectorSendsItselfThirtySixSegments)
{
    ASSERT_NO_FATAL_FAILURE(open(1));
    ASSERT_NO_FATAL_FAILURE(trigger(QStringLiteral("Preview Outlines")));
    EXPECT_EQ(count(received()[0], "drawLineRGB "), 36);
}

TEST_F(PloverPreviews, WithoutProjectorsNothingIsSent)
{
    // No hall: the window's own empty project, in a folder and settings of the test's own (the
    // fixture's tear-down removes that folder).
    parent = makeTempDir();
    // Must precede the window, which may read settings as soon as it is constructed.
    isolateSettings(parent);
    MainwindowPlover empty;
    empty.projectorPreview->sleep = [](int) {};
    // Both stripe questions get a valid answer. A cancelled one would also send nothing and so
    // hide whether the empty project is handled.
    UserPrompt::ScopedItemHandler itemAnswer(
        [](const UserPrompt::ItemRequest&) { return QStringLiteral("Vertical"); });
    UserPrompt::ScopedNumberHandler numberAnswer([](const UserPrompt::NumberRequest&) { return 3.0; });
    // The thirteen slots without arguments run through one member pointer type; the two calls that
    // take an argument follow separately.
    for (const auto& slot : std::vector<void (MainwindowPlover::*)()> { &MainwindowPlover::previewBlack,
             &MainwindowPlover::previewWhite, &MainwindowPlover::previewClipping,
             &MainwindowPlover::previewWarping, &MainwindowPlover::previewGeneralShading,
             &MainwindowPlover::previewFadeout, &MainwindowPlover::previewUniformity,
             &MainwindowPlover::previewRectangularGrid, &MainwindowPlover::previewOutlines,
             &MainwindowPlover::previewStripes, &MainwindowPlover::previewPolarGrid,
             &MainwindowPlover::previewHalfPolarGrid, &MainwindowPlover::previewBlackLevelAdjust })
        (empty.*slot)();
    empty.previewColor(Qt::red);
    empty.previewShading(2);
    // Stricter than empty call lists: not even an output object may have been created.
    EXPECT_TRUE(outputs.outputs.empty());
}
