/*
 * Checks the builders that hold the parameters of an interpolation, from creation by the factory
 * to XML storage, fitting and editing in a widget. A builder is the shared state: XML reads and
 * editor input change it, and get or getPtr pass its values to a new function. Editor and builder
 * keep in step by signals, so the tests count emissions as well as values, to catch echoes and
 * repeats. Reading replaces absent or out-of-range values by defaults, and the latter also log a
 * warning.
 */
#include "core/geometry/CombineInterpolationBuilder.h"
#include "core/geometry/InterpolationFactory.h"
#include "core/geometry/PolynomInterpolation.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/SplineInterpolation.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/geometry/widgets/PolynomInterpolationEditor.h"
#include "core/geometry/widgets/SplineInterpolationEditor.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <memory>
#include <random>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

// Returns with the cursor inside the interpolation element, so what a builder writes becomes a
// direct child of it, where childText looks. The push is checked with EXPECT because the ASSERT
// macros need a function that returns void.
std::unique_ptr<qtXmlSettings> documentWithBuilderElement()
{
    auto settings = std::make_unique<qtXmlSettings>();
    settings->CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    settings->writeTag(QStringLiteral("interpolation"), QString(), 0);
    EXPECT_TRUE(settings->pushTag(QStringLiteral("interpolation")));
    return settings;
}

// The text of a child element of the cursor, read straight from the DOM.
QString childText(const qtXmlSettings& settings, const QString& name)
{
    // A missing child yields a null element whose text is empty, so a comparison with the expected
    // text fails cleanly instead of crashing.
    return settings.current.firstChildElement(name).text();
}

} // namespace

TEST(InterpolationFactory, MakesABuilderPerFittableType)
{
    // After the type come the polynomial degree and the two grid dimensions, as the getters below
    // confirm.
    const math::InterpolationFactory factory { math::Interpolation::POLYNOM, 5, 30, 30 };
    // The caller owns the builder that getBuilder returns, so each result goes straight into a
    // unique_ptr.
    std::unique_ptr<math::InterpolationBuilder> poly(factory.getBuilder(math::Interpolation::POLYNOM));
    ASSERT_TRUE(poly);
    EXPECT_EQ(int(poly->type()), 0);
    EXPECT_EQ(static_cast<math::PolynomInterpolationBuilder*>(poly.get())->getDegree(), 5);
    auto settings = documentWithBuilderElement();
    poly->writeToXML(*settings);
    EXPECT_EQ(childText(*settings, QStringLiteral("grad")), QStringLiteral("5"));

    std::unique_ptr<math::InterpolationBuilder> spline(factory.getBuilder(math::Interpolation::SPLINE));
    ASSERT_TRUE(spline);
    EXPECT_EQ(int(spline->type()), 1);
    // The factory has no regularization among its values, so the spline builder starts at 0.
    EXPECT_EQ(static_cast<math::SplineInterpolationBuilder*>(spline.get())->getRegularization(), 0.0);

    const math::InterpolationFactory custom { math::Interpolation::COMBINE, 7, 12, 20 };
    std::unique_ptr<math::InterpolationBuilder> combined(custom.getBuilder(math::Interpolation::COMBINE));
    ASSERT_TRUE(combined);
    EXPECT_EQ(int(combined->type()), 2);
    EXPECT_EQ(static_cast<math::CombineInterpolationBuilder*>(combined.get())->getDim(), Avec2<int>(12, 20));
    // The argument decides which builder is made, not the type stored in the factory: this one
    // holds COMBINE and still hands out a polynomial builder with its degree of 7.
    std::unique_ptr<math::InterpolationBuilder> poly7(custom.getBuilder(math::Interpolation::POLYNOM));
    EXPECT_EQ(static_cast<math::PolynomInterpolationBuilder*>(poly7.get())->getDegree(), 7);

    // Codes without a builder give a null pointer, which callers have to check. 100 is the type of
    // the identity mapping, which has nothing to fit.
    for (int code : { 3, 100, -1, 4 })
        EXPECT_EQ(factory.getBuilder(math::Interpolation::INTERPOLATION_TYPE(code)), nullptr) << code;
}

TEST(InterpolationBuilder, ParametersRoundTripThroughXml)
{
    // The three builders can share one parent element because their tags differ: grad,
    // regularization, dimX and dimY.
    auto settings = documentWithBuilderElement();
    math::PolynomInterpolationBuilder poly(7);
    math::SplineInterpolationBuilder spline(0.1);
    math::CombineInterpolationBuilder combined(12, 44);
    poly.writeToXML(*settings);
    spline.writeToXML(*settings);
    combined.writeToXML(*settings);
    // Writing again replaces the elements instead of adding more.
    poly.writeToXML(*settings);
    EXPECT_EQ(settings->getNumTags(QStringLiteral("grad")), 1);
    EXPECT_EQ(childText(*settings, QStringLiteral("grad")), QStringLiteral("7"));
    EXPECT_EQ(childText(*settings, QStringLiteral("regularization")), QStringLiteral("0.1"));
    EXPECT_EQ(childText(*settings, QStringLiteral("dimX")), QStringLiteral("12"));
    EXPECT_EQ(childText(*settings, QStringLiteral("dimY")), QStringLiteral("44"));

    // Through a file and back, into builders holding other values; reading emits nothing.
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/builders.xml");
    // Leaves the interpolation element before saving. The same document is used again further
    // down, where the element has to be pushed once more before anything is written into it.
    settings->popTag();
    ASSERT_TRUE(settings->saveFile(path, false));
    qtXmlSettings loaded;
    ASSERT_TRUE(loaded.loadFile(path, false));
    ASSERT_TRUE(loaded.pushTag(QStringLiteral("interpolation")));
    // The starting values differ from the stored ones, so a read that did nothing would be
    // noticed.
    math::PolynomInterpolationBuilder poly2(3);
    math::SplineInterpolationBuilder spline2(5.0);
    math::CombineInterpolationBuilder combined2(1, 1);
    // The spies are attached before the reads. A read that emitted parametersChanged would look
    // like a user's edit to anything listening.
    QSignalSpy s1(&poly2, &math::InterpolationBuilder::parametersChanged);
    QSignalSpy s2(&spline2, &math::InterpolationBuilder::parametersChanged);
    QSignalSpy s3(&combined2, &math::InterpolationBuilder::parametersChanged);
    poly2.readFromXML(loaded);
    spline2.readFromXML(loaded);
    combined2.readFromXML(loaded);
    EXPECT_EQ(poly2.getDegree(), 7);
    EXPECT_EQ(spline2.getRegularization(), 0.1);
    EXPECT_EQ(combined2.getDim(), Avec2<int>(12, 44));
    EXPECT_EQ(s1.count() + s2.count() + s3.count(), 0);

    // Six significant digits, whatever the locale.
    math::SplineInterpolationBuilder fine(0.000123456789);
    ASSERT_TRUE(settings->pushTag(QStringLiteral("interpolation")));
    fine.writeToXML(*settings);
    EXPECT_EQ(childText(*settings, QStringLiteral("regularization")), QStringLiteral("0.000123457"));
    QDir(folder).removeRecursively();
}

// Absent elements reset a builder instead of leaving it alone: 9 becomes 5, 3.0 becomes 0 and (4,
// 5) becomes (30, 30). What a builder held before therefore cannot leak into a newly read project.
TEST(InterpolationBuilder, MissingElementsGiveDefaults)
{
    auto settings = documentWithBuilderElement();
    math::PolynomInterpolationBuilder poly(9);
    math::SplineInterpolationBuilder spline(3.0);
    math::CombineInterpolationBuilder combined(4, 5);
    poly.readFromXML(*settings);
    spline.readFromXML(*settings);
    combined.readFromXML(*settings);
    EXPECT_EQ(poly.getDegree(), 5);
    EXPECT_EQ(spline.getRegularization(), 0.0);
    EXPECT_EQ(combined.getDim(), Avec2<int>(30, 30));
}

TEST(InterpolationBuilder, GetAndGetPtrFitTheSameFunction)
{
    // Forty points are more than the 15 coefficients of degree 4 require.
    std::vector<V2> src = scattered(40, 1);
    std::vector<V2> dst;
    for (const auto& p : src)
        dst.emplace_back(p.x + 0.1 * std::sin(3 * p.y), p.y + 0.05 * p.x * p.x);
    math::PolynomInterpolationBuilder poly(4);
    math::SplineInterpolationBuilder spline(0.2);
    math::CombineInterpolationBuilder combined(10, 8);
    // The list type is spelled out because the three addresses have different pointer types, from
    // which a plain braced list could not deduce a common one.
    for (math::InterpolationBuilder* b :
        std::initializer_list<math::InterpolationBuilder*> { &poly, &spline, &combined }) {
        SCOPED_TRACE(int(b->type()));
        // get hands over a raw pointer that the caller must delete, while getPtr returns shared
        // ownership. Both run a fit of their own, and the results must agree exactly, not just
        // closely.
        std::unique_ptr<math::Interpolation> raw(b->get(src, dst));
        std::shared_ptr<math::Interpolation> shared = b->getPtr(src, dst);
        ASSERT_TRUE(raw && shared);
        EXPECT_EQ(raw->type(), b->type());
        EXPECT_EQ(shared->type(), b->type());
        EXPECT_TRUE(raw->isValid());
        for (const auto& p : scattered(30, 2))
            EXPECT_EQ(raw->perform_ptn(p), shared->perform_ptn(p));
    }
    // The builder's parameter reaches the function.
    std::unique_ptr<math::Interpolation> p4(poly.get(src, dst));
    EXPECT_EQ(static_cast<math::PolynomInterpolation*>(p4.get())->getDegree(), 4);
    // Degree 4 has 5 * 6 / 2 = 15 terms, so the count shows that the degree was used in the fit
    // and not merely stored.
    EXPECT_EQ(static_cast<math::PolynomInterpolation*>(p4.get())->getCoefficients().size(), 15u);
    std::unique_ptr<math::Interpolation> s(spline.get(src, dst));
    EXPECT_EQ(static_cast<math::SplineInterpolation*>(s.get())->getRegularization(), 0.2);
}

TEST(InterpolationBuilder, EditorsByType)
{
    math::PolynomInterpolationBuilder poly;
    math::SplineInterpolationBuilder spline;
    math::CombineInterpolationBuilder combined;
    // The editors are declared after the builders and so are destroyed before them.
    std::unique_ptr<QWidget> e1(poly.getEditor());
    std::unique_ptr<QWidget> e2(spline.getEditor());
    std::unique_ptr<QWidget> e3(combined.getEditor());
    EXPECT_NE(qobject_cast<PolynomInterpolationEditor*>(e1.get()), nullptr);
    EXPECT_NE(qobject_cast<SplineInterpolationEditor*>(e2.get()), nullptr);
    // The combined builder has no form of its own and returns a plain label. Code that calls
    // getEditor must therefore not assume a particular widget class.
    auto* label = qobject_cast<QLabel*>(e3.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("This Interpolation has no Editor yet."));
    // Without a parent the widget belongs to the caller. Had a parent been set, that parent would
    // delete the widget too, and the unique_ptr would free it a second time.
    for (QWidget* w : { e1.get(), e2.get(), e3.get() })
        EXPECT_EQ(w->parent(), nullptr);
}

// Object names, texts and sizes are pinned because the widgets are looked up by name here;
// renaming one in the form makes findChild return null.
TEST(PolynomInterpolationEditor, FormAndSignals)
{
    math::PolynomInterpolationBuilder builder(6);
    PolynomInterpolationEditor editor(&builder);
    EXPECT_EQ(editor.objectName(), QStringLiteral("PolynomInterpolationEditor"));
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(editor.size(), QSize(167, 21));
    auto* layout = editor.findChild<QFormLayout*>(QStringLiteral("formLayout"));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    auto* label = editor.findChild<QLabel*>(QStringLiteral("label_polyDegree"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Polynomial Degree"));
    auto* spin = editor.findChild<QSpinBox*>(QStringLiteral("sb_polyDegree"));
    ASSERT_NE(spin, nullptr);
    // The limits 3 and 15 are the same ones that decide which stored degrees are accepted when
    // reading XML, so the two have to be changed together.
    EXPECT_EQ(spin->minimum(), 3);
    EXPECT_EQ(spin->maximum(), 15);
    EXPECT_EQ(spin->singleStep(), 1);
    EXPECT_EQ(spin->value(), 6); // the builder's value, not the form's 5

    // Attached after the editor was built, so filling the spin box with the builder's 6 is not
    // counted.
    QSignalSpy editorSpy(&editor, &PolynomInterpolationEditor::settingsChanged);
    QSignalSpy builderSpy(&builder, &math::InterpolationBuilder::parametersChanged);

    // Confirming the value it already has changes nothing.
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(editorSpy.count(), 0);
    EXPECT_EQ(builderSpy.count(), 0);

    // Typing a new value: one signal each, and the builder holds it.
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("9"));
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(builder.getDegree(), 9);
    EXPECT_EQ(editorSpy.count(), 1);
    EXPECT_EQ(builderSpy.count(), 1);
    // Pressing Return again without a new value must not emit anything, so both counts stay at 1.
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(editorSpy.count(), 1);
    EXPECT_EQ(builderSpy.count(), 1);

    // A change made elsewhere shows up without the editor reporting a change of its own.
    builder.setDegree(4);
    // The test emits the signal itself, since that is how the editor hears of a change. An
    // unchanged editor count shows that refreshing the spin box is not mistaken for input, which
    // could otherwise send the two sides round in a loop.
    emit builder.parametersChanged();
    EXPECT_EQ(spin->value(), 4);
    EXPECT_EQ(editorSpy.count(), 1);
}

TEST(SplineInterpolationEditor, FormAndSignals)
{
    math::SplineInterpolationBuilder builder(0.25);
    SplineInterpolationEditor editor(&builder);
    EXPECT_EQ(editor.objectName(), QStringLiteral("SplineInterpolationEditor"));
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(editor.size(), QSize(180, 21));
    auto* label = editor.findChild<QLabel*>(QStringLiteral("label_regularization"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Regularization"));
    auto* spin = editor.findChild<QDoubleSpinBox*>(QStringLiteral("sb_regularization"));
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->isAccelerated());
    // 0.01 and 99.99 have no exact binary form, so these checks allow a few units in the last
    // place, while the 0.0 minimum is compared exactly.
    EXPECT_DOUBLE_EQ(spin->singleStep(), 0.01);
    EXPECT_EQ(spin->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(spin->maximum(), 99.99);
    // With two decimals the box rounds what it displays, so the values used in this test, 0.25,
    // 1.5 and 0.5, are ones it can show in full.
    EXPECT_EQ(spin->decimals(), 2);
    EXPECT_DOUBLE_EQ(spin->value(), 0.25);

    QSignalSpy editorSpy(&editor, &SplineInterpolationEditor::settingsChanged);
    QSignalSpy builderSpy(&builder, &math::InterpolationBuilder::parametersChanged);
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(editorSpy.count(), 0);
    EXPECT_EQ(builderSpy.count(), 0);

    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("1.5"));
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(builder.getRegularization(), 1.5);
    EXPECT_EQ(editorSpy.count(), 1);
    EXPECT_EQ(builderSpy.count(), 1);
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(editorSpy.count(), 1);

    // As for the degree, a change from outside reaches the box but is not reported as the editor's
    // own.
    builder.setRegularization(0.5);
    emit builder.parametersChanged();
    EXPECT_DOUBLE_EQ(spin->value(), 0.5);
    EXPECT_EQ(editorSpy.count(), 1);
}

// A host removes a builder while its editor stays on screen (an unticked override); an edit the
// user finishes there afterwards must reach no freed builder.
TEST(InterpolationBuilder, EditorsOutlivingTheirBuilderWriteNothing)
{
    // The builders live on the heap so that they can be destroyed while the editors, which are
    // local objects, carry on.
    auto poly = std::make_unique<math::PolynomInterpolationBuilder>(6);
    auto spline = std::make_unique<math::SplineInterpolationBuilder>(0.25);
    PolynomInterpolationEditor polyEditor(poly.get());
    SplineInterpolationEditor splineEditor(spline.get());
    poly.reset();
    spline.reset();

    // Only the editors can be watched here, since the builders no longer exist.
    QSignalSpy polySpy(&polyEditor, &PolynomInterpolationEditor::settingsChanged);
    QSignalSpy splineSpy(&splineEditor, &SplineInterpolationEditor::settingsChanged);
    auto* degree = polyEditor.findChild<QSpinBox*>(QStringLiteral("sb_polyDegree"));
    auto* regularization = splineEditor.findChild<QDoubleSpinBox*>(QStringLiteral("sb_regularization"));
    ASSERT_NE(degree, nullptr);
    ASSERT_NE(regularization, nullptr);
    degree->selectAll();
    QTest::keyClicks(degree, QStringLiteral("9"));
    QTest::keyClick(degree, Qt::Key_Return);
    regularization->selectAll();
    QTest::keyClicks(regularization, QStringLiteral("1.5"));
    QTest::keyClick(regularization, Qt::Key_Return);
    // A direct refresh has to cope with the missing builder as well, because it would normally
    // read its value from there.
    polyEditor.updateUI();
    splineEditor.updateUI();
    EXPECT_EQ(polySpy.count(), 0);
    EXPECT_EQ(splineSpy.count(), 0);
}

TEST(InterpolationBuilder, ReadValuesOutsideTheEditorsRangeGiveTheDefault)
{
    // One row is a single stored element and its outcome. The expected value is a double so that
    // whole-number and fractional parameters fit in the same table.
    struct Case
    {
        const char* key;
        const char* text;
        double expected;
        bool warns;
    };
    // The rows sit close to the limits where possible: 2 and 16 are refused but 3 and 15 kept,
    // 99.99 is kept but 100 refused, and a dimension of 2 is refused but 3 kept. "nan" needs its
    // own row because it compares false with both limits, so a test for too small or too large
    // alone would let it pass.
    const Case cases[] = {
        { "grad", "70000", 5, true },
        { "grad", "-3", 5, true },
        { "grad", "2", 5, true },
        { "grad", "16", 5, true },
        { "grad", "3", 3, false },
        { "grad", "15", 15, false },
        { "regularization", "-0.5", 0, true },
        { "regularization", "nan", 0, true },
        { "regularization", "inf", 0, true },
        { "regularization", "1e300", 0, true },
        { "regularization", "100", 0, true },
        { "regularization", "99.99", 99.99, false },
        { "dimX", "2147483647", 30, true },
        { "dimX", "20000", 30, true },
        { "dimX", "2", 30, true },
        { "dimX", "0", 30, true },
        { "dimX", "-30", 30, true },
        { "dimX", "100", 100, false },
        { "dimY", "20000", 30, true },
        { "dimY", "3", 3, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.text);
        auto settings = documentWithBuilderElement();
        // Only the element under test is written. The other readers find theirs missing and fall
        // back to defaults silently, which is why one warning in total is expected below.
        settings->writeTag(QString::fromLatin1(c.key), QString::fromLatin1(c.text), 0);
        // None of these starting values is expected in any row, so keeping the old value cannot
        // pass for a successful read or a default.
        math::PolynomInterpolationBuilder poly(9);
        math::SplineInterpolationBuilder spline(3.0);
        math::CombineInterpolationBuilder combined(4, 5);
        MessageCatcher messages;
        poly.readFromXML(*settings);
        spline.readFromXML(*settings);
        combined.readFromXML(*settings);
        const QString key = QString::fromLatin1(c.key);
        // Picks the one parameter the row is about; the integers are converted to double to match
        // the expected value.
        const double got = key == QLatin1String("grad") ? poly.getDegree()
            : key == QLatin1String("regularization")    ? spline.getRegularization()
            : key == QLatin1String("dimX")              ? combined.getDim().x
                                                        : combined.getDim().y;
        EXPECT_EQ(got, c.expected);
        // The warning has to name both the element and the refused text, for example grad "70000",
        // so that a user can find the entry in the file.
        const QString named = QStringLiteral("%1 \"%2\"").arg(key, QString::fromLatin1(c.text));
        EXPECT_EQ(messages.count(named), c.warns ? 1 : 0) << messages.messages().join('\n').toStdString();
        EXPECT_EQ(messages.contains("sorel.geometry", named), c.warns);
        // Counts all caught messages, not just the matching one, so accepted values must be read
        // without any message at all.
        EXPECT_EQ(int(messages.caught().size()), c.warns ? 1 : 0);
    }

    // A degree read from a hostile file still fits a working polynomial, not one mapping to (0, 0).
    auto settings = documentWithBuilderElement();
    settings->writeTag(QStringLiteral("grad"), QStringLiteral("-1"), 0);
    math::PolynomInterpolationBuilder poly;
    MessageCatcher quiet;
    poly.readFromXML(*settings);
    std::vector<V2> src = scattered(40, 3);
    // Targets equal to the sources make the identity the right answer, which the default degree of
    // 5 can represent and 40 points determine.
    std::vector<V2> dst = src;
    std::unique_ptr<math::Interpolation> f(poly.get(src, dst));
    // A fit with degree -1 would return (0, 0), about 0.72 away from the probe, far beyond the
    // tolerance.
    EXPECT_LT((f->perform_ptn(V2(0.4, 0.6)) - V2(0.4, 0.6)).length(), 1e-9);
}
