/*
 * Drives FrustumWidget by keystrokes and compares its four edge tangents and the text of its spin
 * boxes with values computed outside the widget. The main test turns a table of cases into
 * arguments for a Python model, runs the model once, then replays the same edits on a fresh widget
 * for each case. Input pages are chosen through the combo box, and boxes are found by object name,
 * so the names in the form are part of what is tested. The remaining tests cover edits that give
 * no usable frustum, the depth boxes, which must leave the frustum alone, and the form's static
 * properties and tab order.
 */
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/FrustumWidget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// The boxes of the three pages, page by page, as the expectations list them.
const char* const kPageBoxes[] = {
    "HFOV",
    "VFOV",
    "horizontalShift",
    "verticalShift",
    "aspectRatio_zoom",
    "zoom",
    "horizontalShift_zoom",
    "verticalShift_zoom",
    "sb_left",
    "sb_right",
    "sb_bottom",
    "sb_top",
};

// The widget as an independent model: Python floats for the trigonometry, struct's 'f' for the single
// precision values, and each box holding its value rounded to its decimals. Every argument is one
// case "left,right,bottom,top|box=typed;box=typed"; every printed line the tangents and the box texts.
const char* const kModel = R"(
import math, struct, sys

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

DECIMALS = {'HFOV': 2, 'VFOV': 2, 'horizontalShift': 2, 'verticalShift': 2, 'aspectRatio_zoom': 4,
            'zoom': 4, 'horizontalShift_zoom': 2, 'verticalShift_zoom': 2, 'sb_left': 2, 'sb_right': 2,
            'sb_bottom': 2, 'sb_top': 2}
SUFFIX = {'HFOV': '\u00b0', 'VFOV': '\u00b0', 'sb_left': '\u00b0', 'sb_right': '\u00b0',
          'sb_bottom': '\u00b0', 'sb_top': '\u00b0'}
ORDER = ['HFOV', 'VFOV', 'horizontalShift', 'verticalShift', 'aspectRatio_zoom', 'zoom',
         'horizontalShift_zoom', 'verticalShift_zoom', 'sb_left', 'sb_right', 'sb_bottom', 'sb_top']
PAGE = {name: (0 if i < 4 else 1 if i < 8 else 2) for i, name in enumerate(ORDER)}

def show(box, value):
    return float('%.*f' % (DECIMALS[box], value))

def write(boxes, l, r, b, t):
    w, h = f32(r - l), f32(t - b)
    hs, vs = f32(f32((l + r) / 2) / w), f32(f32((b + t) / 2) / h)
    values = [math.degrees(2 * math.atan(f32(w / 2))), math.degrees(2 * math.atan(f32(h / 2))), hs, vs,
              f32(w / h), f32(1 / w), hs, vs] + [math.degrees(math.atan(e)) for e in (l, r, b, t)]
    for box, value in zip(ORDER, values):
        boxes[box] = show(box, value)

def shifted(w, h, hs, vs):
    cx, cy = f32(hs * w), f32(vs * h)
    return f32(cx - w / 2), f32(cx + w / 2), f32(cy - h / 2), f32(cy + h / 2)

def read(boxes, page):
    v = [boxes[box] for box in ORDER[4 * page:4 * page + 4]]
    if page == 0:
        w = f32(2 * math.tan(math.radians(v[0]) / 2))
        h = f32(2 * math.tan(math.radians(v[1]) / 2))
        return shifted(w, h, v[2], v[3])
    if page == 1:
        w = f32(1 / v[1])
        return shifted(w, f32(w / v[0]), v[2], v[3])
    return tuple(f32(math.tan(math.radians(a))) for a in v)

for case in sys.argv[1:]:
    start, edits = case.split('|')
    tangents = tuple(f32(float(x)) for x in start.split(','))
    boxes = {}
    write(boxes, *tangents)
    for edit in filter(None, edits.split(';')):
        box, typed = edit.split('=')
        boxes[box] = float(typed)
        tangents = read(boxes, PAGE[box])
        write(boxes, *tangents)
    print(' '.join(repr(e) for e in tangents) + '|'
          + '|'.join('%.*f%s' % (DECIMALS[b], boxes[b], SUFFIX.get(b, '')) for b in ORDER))
)";

// Pairs a box's object name with a text. The same type serves for keystrokes to send and for texts
// to expect: edits are read as Latin-1, while expected texts are read as UTF-8 because they may
// hold a degree sign.
struct Typed
{
    const char* box;
    const char* text;
};

// One run of the main test: a starting frustum, a page, the edits made on that page and what must
// come out. The model takes the page from the box name and the widget takes it from the combo box,
// so the edits have to name boxes that belong to the given page.
struct PageCase
{
    const char* name;
    // Left, right, bottom, top as tangents, in the order that setFrustum() and the model's
    // argument both use.
    std::array<float, 4> start;
    bool useSetFrustum; // to store start; without it start must be a new widget's frustum
    // Index in the combo box and in the stack: 0 for field of view, 1 for zoom, 2 for separate
    // angles.
    int page;
    // Typed in this order, and the order matters. An edit rebuilds the frustum from the rounded
    // values in all four boxes of its page. Starting from a width of 1.2, the zoom box holds
    // 0.8333, so editing the aspect ratio first gives a width of 1 / 0.8333, about 1.20005.
    std::vector<Typed> edits;
    // Values given as worked examples, beside the model's.
    std::vector<Typed> shown;
    // Compared with a tolerance of 1e-5, since the examples are written with up to five decimals.
    // With nullopt the model is the sole reference for the tangents.
    std::optional<std::array<double, 4>> statedTangents;
};

// In the zoom case, zoom 2 gives a width of 1 / 2 = 0.5 and aspect 1.6 a height of 0.5 / 1.6 =
// 0.3125, hence edges at ±0.25 and ±0.15625. In the case with the axis on the left edge, 90° gives
// a width of 2, and shift 0.5 moves the centre to 0.5 * 2 = 1, so left is 0 and right is 2.
const PageCase kPageCases[] = {
    { "new widget", { -1, 1, -1, 1 }, false, 0, {},
        { { "HFOV", "90.00°" }, { "VFOV", "90.00°" }, { "horizontalShift", "0.00" },
            { "verticalShift", "0.00" }, { "aspectRatio_zoom", "1.0000" }, { "zoom", "0.5000" },
            { "horizontalShift_zoom", "0.00" }, { "verticalShift_zoom", "0.00" }, { "sb_left", "-45.00°" },
            { "sb_right", "45.00°" }, { "sb_bottom", "-45.00°" }, { "sb_top", "45.00°" } },
        std::nullopt },
    { "setFrustum", { -1, 1, -0.5f, 0.5f }, true, 0, {},
        { { "HFOV", "90.00°" }, { "VFOV", "53.13°" }, { "aspectRatio_zoom", "2.0000" }, { "zoom", "0.5000" },
            { "horizontalShift", "0.00" }, { "verticalShift_zoom", "0.00" }, { "sb_left", "-45.00°" },
            { "sb_right", "45.00°" }, { "sb_bottom", "-26.57°" }, { "sb_top", "26.57°" } },
        std::nullopt },
    { "zoom 2, aspect 1.6", { -1, 1, -1, 1 }, false, 1,
        { { "zoom", "2" }, { "aspectRatio_zoom", "1.6" }, { "horizontalShift_zoom", "0" },
            { "verticalShift_zoom", "0" } },
        { { "HFOV", "28.07°" }, { "VFOV", "17.76°" }, { "zoom", "2.0000" },
            { "aspectRatio_zoom", "1.6000" } },
        std::array<double, 4> { -0.25, 0.25, -0.15625, 0.15625 } },
    { "field of view with the axis on the left edge", { -1, 1, -1, 1 }, false, 0,
        { { "HFOV", "90" }, { "VFOV", "60" }, { "horizontalShift", "0.5" }, { "verticalShift", "0" } },
        { { "HFOV", "90.00°" }, { "VFOV", "60.00°" }, { "horizontalShift", "0.50" }, { "sb_left", "0.00°" } },
        std::array<double, 4> { 0, 2, -0.57735, 0.57735 } },
    { "separate angles", { -1, 1, -1, 1 }, false, 2,
        { { "sb_left", "-30" }, { "sb_right", "40" }, { "sb_bottom", "-10" }, { "sb_top", "20" } },
        // h shift: (tan 40° + tan -30°) / 2 / (tan 40° - tan -30°) = 0.0924
        { { "sb_left", "-30.00°" }, { "sb_right", "40.00°" }, { "sb_bottom", "-10.00°" },
            { "sb_top", "20.00°" }, { "horizontalShift", "0.09" }, { "horizontalShift_zoom", "0.09" } },
        std::array<double, 4> { -0.57735, 0.83910, -0.17633, 0.36397 } },
    { "zoom with lens shift on a shifted frustum", { -0.3f, 0.9f, -0.2f, 0.4f }, true, 1,
        { { "aspectRatio_zoom", "1.7778" }, { "zoom", "1.25" }, { "horizontalShift_zoom", "-0.1" },
            { "verticalShift_zoom", "0.35" } },
        {}, std::nullopt },
    { "field of view with shifts on a shifted frustum", { -0.3f, 0.9f, -0.2f, 0.4f }, true, 0,
        { { "HFOV", "40" }, { "VFOV", "25.5" }, { "horizontalShift", "-0.2" }, { "verticalShift", "0.15" } },
        {}, std::nullopt },
};

// Builds the argument the model splits at '|', ',', ';' and '='. A case without edits ends in a
// bare '|', and the model drops the empty edit that results.
QString caseArgument(const PageCase& c)
{
    QStringList start, edits;
    // Seventeen significant digits carry the float over exactly: -0.3f goes out as
    // -0.30000001192092896, and the model's rounding to single precision gives the same float
    // back. With fewer digits the exact comparison of the edges could fail.
    for (float e : c.start)
        start << QString::number(double(e), 'g', 17);
    for (const Typed& t : c.edits)
        edits << QStringLiteral("%1=%2").arg(QLatin1String(t.box), QLatin1String(t.text));
    return start.join(',') + '|' + edits.join(';');
}

// A missing box is reported by name and null goes back to the caller. ASSERT_NE cannot be used
// here because it needs a function that returns void.
QDoubleSpinBox* box(FrustumWidget& widget, const char* name)
{
    auto* found = widget.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Collects the texts of all three pages, including the two that are not current, since findChild()
// does not care about visibility. The order is that of kPageBoxes and has to match ORDER in the
// model, because the lists are compared position by position.
QStringList pageTexts(FrustumWidget& widget)
{
    QStringList texts;
    for (const char* name : kPageBoxes)
        texts << box(widget, name)->text();
    return texts;
}

// Same order as PageCase::start and the model's output, so the arrays can be compared directly.
std::array<float, 4> tangents(const FrustumWidget& widget)
{
    return { widget.left, widget.right, widget.bottom, widget.top };
}

// The texts below have a decimal point whatever the machine's locale.
void prepare(FrustumWidget& widget)
{
    // Child widgets take over the locale, so the spin boxes both accept "1.6" when typed and print
    // a point.
    widget.setLocale(QLocale::c());
    widget.show();
}

// What a user does: select the box's text, type over it and press Return.
void typeAndReturn(QDoubleSpinBox* box, const QString& text)
{
    // Select-all in a spin box leaves out the suffix, so the typed digits replace the number and
    // the degree sign or unit stays. Without the selection the digits would be inserted into the
    // old text.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    // Return makes the spin box interpret its text and emit editingFinished, which is the event
    // the tests count.
    QTest::keyClick(box, Qt::Key_Return);
}

// Selects a page with the keyboard. A failed ASSERT in here returns from this helper and not from
// the test that called it.
void choosePage(FrustumWidget& widget, int page)
{
    auto* combo = widget.findChild<QComboBox*>(QStringLiteral("cb_inputType"));
    ASSERT_NE(combo, nullptr);
    // Home makes the result independent of the current entry. Page 2 is then Home, Down, Down.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < page; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // Confirms that the stack followed the combo box, as the edits that come next are meant for
    // boxes on that page.
    ASSERT_EQ(widget.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(), page);
}

// Checks the widget against the model in exact terms: same floats, same texts, one signal for each
// edit.
TEST(FrustumWidget, PagesShowTheTangentsAndEveryEditRewritesAllThree)
{
    QStringList args;
    // The model prints one line per argument in argument order, so line i belongs to
    // kPageCases[i].
    for (const PageCase& c : kPageCases)
        args << caseArgument(c);
    int code = 0;
    QString errors;
    // Trimming removes the final newline, which would otherwise add an empty last line to the
    // split and upset the count below.
    const QStringList lines
        = runPython(QString::fromUtf8(kModel), args, &code, &errors).trimmed().split('\n');
    // Has to come before the check for 0, so that a machine without Python skips the test and does
    // not fail it.
    if (code == -1)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(code, 0) << errors.toStdString();
    ASSERT_EQ(lines.size(), int(std::size(kPageCases)));

    for (std::size_t i = 0; i < std::size(kPageCases); ++i) {
        const PageCase& c = kPageCases[i];
        SCOPED_TRACE(c.name);
        const QStringList expected = lines[int(i)].split('|');
        // One field with the four tangents plus the twelve box texts.
        ASSERT_EQ(expected.size(), 13);
        const QStringList edges = expected[0].split(' ');
        ASSERT_EQ(edges.size(), 4);

        FrustumWidget widget;
        prepare(widget);
        // Attached before setFrustum(), so that a signal caused by setting the frustum from code
        // would be counted.
        QSignalSpy finished(&widget, &FrustumWidget::editingFinished);
        if (c.useSetFrustum)
            widget.setFrustum(c.start[0], c.start[1], c.start[2], c.start[3]);
        EXPECT_EQ(finished.count(), 0);
        choosePage(widget, c.page);
        EXPECT_EQ(finished.count(), 0) << "choosing a page";
        for (const Typed& t : c.edits)
            typeAndReturn(box(widget, t.box), QString::fromLatin1(t.text));
        // Rewriting the boxes of all three pages after an edit must not count as further edits.
        EXPECT_EQ(finished.count(), int(c.edits.size()));

        const std::array<float, 4> got = tangents(widget);
        // Exact equality works because the model rounds to single precision at the same steps and
        // prints with repr(), whose text reads back as the same double.
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(got[e], static_cast<float>(edges[e].toDouble())) << "edge " << e;
        EXPECT_EQ(pageTexts(widget).join(' ').toStdString(), expected.mid(1).join(' ').toStdString());
        for (const Typed& s : c.shown)
            EXPECT_EQ(box(widget, s.box)->text(), QString::fromUtf8(s.text)) << s.box;
        // The stated numbers do not depend on the model, so a mistake shared by model and widget
        // would still show here.
        if (c.statedTangents) {
            for (int e = 0; e < 4; ++e)
                EXPECT_NEAR(got[e], (*c.statedTangents)[e], 1e-5) << "edge " << e;
        }
    }
}

// A zero zoom makes the width 1 / 0, and a zero aspect ratio makes the height width / 0. Such an
// edit must be dropped without a signal, with the old values back in all boxes.
TEST(FrustumWidget, EditGivingNonFiniteTangentsShowsTheStoredFrustumAgain)
{
    const struct
    {
        const char* box;
        const char* degenerate;
        // Typed afterwards into the same box, and chosen to differ from what it holds: the
        // starting frustum has zoom 0.8333 and aspect ratio 2.
        const char* valid;
    } cases[] = {
        { "zoom", "0", "1.5" },
        { "aspectRatio_zoom", "0", "1.25" },
        { "zoom", "-0", "0.8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.degenerate);
        FrustumWidget widget;
        prepare(widget);
        // A shifted frustum differs from a new widget's -1 to 1, so falling back to the defaults
        // would not pass for restoring the stored values.
        widget.setFrustum(-0.3f, 0.9f, -0.2f, 0.4f);
        choosePage(widget, 1);
        const QStringList before = pageTexts(widget);
        QSignalSpy finished(&widget, &FrustumWidget::editingFinished);

        typeAndReturn(box(widget, c.box), QString::fromLatin1(c.degenerate));
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(tangents(widget), (std::array<float, 4> { -0.3f, 0.9f, -0.2f, 0.4f }));
        // Compares all twelve boxes, so a zero left standing in the edited box or a page written
        // halfway would show.
        EXPECT_EQ(pageTexts(widget).join(' ').toStdString(), before.join(' ').toStdString());

        // The widget is not left half-way: the next edit counts.
        typeAndReturn(box(widget, c.box), QString::fromLatin1(c.valid));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_NE(tangents(widget), (std::array<float, 4> { -0.3f, 0.9f, -0.2f, 0.4f }));
    }
}

// The near, far and target boxes share the editingFinished signal with the frustum boxes but must
// change neither the tangents nor the page texts.
TEST(FrustumWidget, DepthEditsReportWithoutTouchingTheFrustum)
{
    FrustumWidget widget;
    prepare(widget);
    widget.setFrustum(-0.3f, 0.9f, -0.2f, 0.4f);
    const QStringList pages = pageTexts(widget);
    // In place before the setValue() calls. Those make a spin box emit valueChanged but not
    // editingFinished, so a count of zero shows that the widget does not pass plain value changes
    // on.
    QSignalSpy finished(&widget, &FrustumWidget::editingFinished);

    // The owner loads the depths without an echo.
    box(widget, "sb_near")->setValue(100);
    box(widget, "sb_far")->setValue(20000);
    box(widget, "sb_target")->setValue(5000);
    EXPECT_EQ(finished.count(), 0);

    const struct
    {
        // Looked up while the table is built, so the pointers stay good as long as the widget
        // above lives.
        QDoubleSpinBox* box;
        const char* typed;
        // The boxes have no decimals, and 2500.7 ends up as 2500, where rounding would give 2501.
        // 1000000 is the upper limit and must appear without group separators.
        const char* shown;
    } cases[] = {
        { box(widget, "sb_near"), "1500", "1500 mm" },
        { box(widget, "sb_far"), "1000000", "1000000 mm" },
        { box(widget, "sb_target"), "2500.7", "2500 mm" },
    };
    for (const auto& c : cases) {
        typeAndReturn(c.box, QString::fromLatin1(c.typed));
        EXPECT_EQ(finished.count(), 1) << c.typed;
        EXPECT_EQ(c.box->text(), QString::fromLatin1(c.shown));
        // Starts the next edit from zero, so a depth box that signals twice cannot be hidden by
        // one that stays silent.
        finished.clear();
    }
    EXPECT_EQ(tangents(widget), (std::array<float, 4> { -0.3f, 0.9f, -0.2f, 0.4f }));
    EXPECT_EQ(pageTexts(widget), pages);
}

// Pins what code outside the form relies on: object names, entry order, ranges, texts and tab
// order. Renaming or reordering something in the form means changing this test and the lookups by
// name together.
TEST(FrustumWidget, FormNamesItsBoxesForTheOwner)
{
    FrustumWidget widget;
    prepare(widget);
    EXPECT_EQ(widget.windowTitle(), QStringLiteral("Form"));
    auto* combo = widget.findChild<QComboBox*>(QStringLiteral("cb_inputType"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Field of View"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Zoom"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Separate Angles"));
    auto* stack = widget.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->count(), 3);
    EXPECT_EQ(stack->currentIndex(), 0);
    // Compared letter by letter, so the spelling here has to stay the same as in the form.
    const char* const pages[] = { "page_FOV", "page_Zoom", "page_Seperate" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stack->widget(i)->objectName(), QLatin1String(pages[i]));

    // Shared by three of the four shift boxes, with "Vertical " or "Horizontal " put in front. The
    // horizontal shift on the first page has its own HTML text.
    const QString kShiftTip = QStringLiteral("shift.\n0: unshifted, symmetric frustum, optical axis at image "
                                             "center\n0.5: optical axis on edge of image");
    // A row may describe a box, its label or both. The four edge boxes have no label listed, and
    // the depth heading has no box, so its numbers are placeholders that are not compared.
    const struct
    {
        const char* box;
        const char* label;
        const char* labelText;
        int decimals;
        double minimum, maximum, step;
        const char* suffix;
        QString toolTip;
    } boxes[] = {
        { "HFOV", "label_3", "HFOV", 2, -179, 179, 0.01, "°",
            QStringLiteral("Total horizontal field of view, when not shifted.") },
        { "VFOV", "label_2", "VFOV", 2, -179, 179, 0.01, "°",
            QStringLiteral("Total vertical field of view, when not shifted.") },
        { "horizontalShift", "label_4", "h shift", 2, -100, 100, 0.01, "",
            QStringLiteral("<html><head/><body><p>Horizontal shift.</p><p>0: unshifted, symmetric frustum, "
                           "optical axis at image center</p><p>0.5: optical axis on edge of "
                           "image</p></body></html>") },
        { "verticalShift", "label_5", "v shift", 2, -100, 100, 0.01, "",
            QStringLiteral("Vertical ") + kShiftTip },
        { "aspectRatio_zoom", "label_8", "aspect", 4, -1000, 1000, 0.0001, "",
            QStringLiteral("Image aspect ratio (Image Width / Image Height)") },
        { "zoom", "label_9", "Zoom", 4, -1000, 1000, 0.0001, "",
            QStringLiteral("Also known as Throw Ratio (Image Distance  / Image Width)") },
        { "horizontalShift_zoom", "label_6", "h shift", 2, -100, 100, 0.01, "",
            QStringLiteral("Horizontal ") + kShiftTip },
        { "verticalShift_zoom", "label_7", "v shift", 2, -100, 100, 0.01, "",
            QStringLiteral("Vertical ") + kShiftTip },
        { "sb_top", nullptr, nullptr, 2, -90, 90, 0.01, "°", QStringLiteral("Top edge") },
        { "sb_left", nullptr, nullptr, 2, -90, 90, 0.01, "°", QStringLiteral("Left edge") },
        { "sb_right", nullptr, nullptr, 2, -90, 90, 0.01, "°", QStringLiteral("Right edge") },
        { "sb_bottom", nullptr, nullptr, 2, -90, 90, 0.01, "°", QStringLiteral("Bottom edge") },
        { "sb_near", "label_near", "Near", 0, 0, 1000000, 1, " mm", QString() },
        { "sb_far", "label_far", "Far", 0, 0, 1000000, 1, " mm", QString() },
        { "sb_target", "label_target", "Target", 0, 0, 1000000, 1, " mm", QString() },
        { nullptr, "label_depth", "Depth", 0, 0, 0, 0, nullptr, QString() },
    };
    for (const auto& b : boxes) {
        // Falls back to the label's name for the row without a box. A row needs at least one of
        // the two.
        SCOPED_TRACE(b.box ? b.box : b.label);
        if (b.label) {
            auto* label = widget.findChild<QLabel*>(QString::fromLatin1(b.label));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromLatin1(b.labelText));
        }
        if (!b.box)
            continue;
        QDoubleSpinBox* spin = box(widget, b.box);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->decimals(), b.decimals);
        EXPECT_EQ(spin->minimum(), b.minimum);
        EXPECT_EQ(spin->maximum(), b.maximum);
        EXPECT_EQ(spin->singleStep(), b.step);
        EXPECT_EQ(spin->suffix(), QString::fromUtf8(b.suffix));
        EXPECT_EQ(spin->toolTip(), b.toolTip);
        EXPECT_TRUE(spin->isAccelerated());
        EXPECT_FALSE(spin->isGroupSeparatorShown());
    }

    for (const char* name : { "label_near", "label_far", "label_target" })
        EXPECT_EQ(widget.findChild<QLabel*>(QString::fromLatin1(name))->alignment(),
            Qt::AlignRight | Qt::AlignVCenter)
            << name;

    // Walks the focus chain from the combo box and keeps the names of combo and spin boxes. The
    // chain also runs through pages, labels and the line edits inside the spin boxes, which are
    // filtered out.
    QStringList chain;
    QWidget* w = combo;
    // The chain is circular, so the walk ends on coming back to the combo box. Testing at the end
    // of the loop lets the combo box itself be recorded first.
    do {
        if (qobject_cast<QDoubleSpinBox*>(w) || qobject_cast<QComboBox*>(w))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != combo);
    // Tab order puts sb_top before sb_left, unlike kPageBoxes, which starts the third page with
    // sb_left. The two lists cannot stand in for each other.
    EXPECT_EQ(chain,
        QStringList({ "cb_inputType", "HFOV", "VFOV", "horizontalShift", "verticalShift", "aspectRatio_zoom",
            "zoom", "horizontalShift_zoom", "verticalShift_zoom", "sb_top", "sb_left", "sb_right",
            "sb_bottom", "sb_near", "sb_far", "sb_target" }));
}

} // namespace
