/*
 * Checks how a project turns measured pixel-to-point pairs into warp functions between projector,
 * image, camera and ideal-projector coordinates. Each test builds a project through the shared
 * fixture, writes pairs or triangles to its database, then asks the project for functions, pairs,
 * meshes or records and compares them with values worked out independently from a tilted affine
 * pixel grid on one plane. The functions are built when a getter first asks for them and kept
 * until a flag marks their chain stale, so the order of setup, catching messages and calling a
 * getter matters. Other tests cover what replaces a warp that cannot be built, and the message it
 * leaves.
 */
#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ModifierStack.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using amath::Avec2;
using amath::Avec3;

namespace {

constexpr int kWarpWidth = 1920;
constexpr int kWarpHeight = 1080;

// Points on the parallel plane y = 1000 (the default screen), an affine image of the pixels with
// whole millimetres at every lattice pixel, so the stored values are exact.
Avec3<double> onWarpPlane(double x, double y)
{
    // Pixel (0, 0) lands on (-800, 1000, 500) and pixel (1920, 1080) on (2296, 1000, -700). The
    // small cross terms 0.2 and 0.05 shear the grid, so swapped axes or a dropped mixed term would
    // show up in the results.
    return Avec3<double>(-800 + 1.5 * x + 0.2 * y, 1000, 500 - 1.2 * y + 0.05 * x);
}

// The plane's texture coordinates of a pixel: the default screen spans x and z from -1000 to 1000.
Avec2<double> textureOf(double x, double y)
{
    const Avec3<double> p = onWarpPlane(x, y);
    // The v axis runs down while z runs up, hence the 1 minus. Pixel (0, 0) gives (0.1, 0.25).
    // Pixels near the right edge go beyond 1 in u, 1.648 at pixel (1920, 1080), so a warp that
    // clamped its output would fail the comparisons.
    return Avec2<double>((p.x + 1000) / 2000, 1 - (p.z + 1000) / 2000);
}

// Counts the fits it makes, so a test sees which chains were rebuilt and how often.
class CountingBuilder : public math::InterpolationBuilder
{
public:
    // Points at a counter owned by the test, so several builders can share one total. It must stay
    // alive for as long as a builder may be asked for a fit.
    int* fits;
    explicit CountingBuilder(int* fits)
        : fits(fits)
    {
    }
    // Matches the wrapped builder, so code that looks at the type sees the kind of function that
    // is really returned.
    math::Interpolation::INTERPOLATION_TYPE type() const override { return math::Interpolation::POLYNOM; }
    math::Interpolation* get(std::vector<Avec2<double>> src, std::vector<Avec2<double>> dst) override
    {
        // Both ways of asking for a fit raise the counter, so the count does not depend on which
        // of them a chain uses.
        ++*fits;
        return inner.get(src, dst);
    }
    std::shared_ptr<math::Interpolation> getPtr(
        std::vector<Avec2<double>> src, std::vector<Avec2<double>> dst) override
    {
        ++*fits;
        return inner.getPtr(src, dst);
    }
    QWidget* getEditor() override { return nullptr; }
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings&) override { }

private:
    math::PolynomInterpolationBuilder inner { 2 };
};

// Fixture shared by the warp tests. It supplies a project with exact measured pairs and a way to
// load modifier steps from XML text without going through a project file.
class WarpChains : public ProjectTest
{
protected:
    // A project with projector 0 measured on the plane.
    void makeMeasured(SorelProject& project, const QString& name = QStringLiteral("warp"))
    {
        // Tests that create several projects in a loop pass a different name for each one; the
        // others keep the default.
        createProject(project, name);
        project.addChannel(kWarpWidth, kWarpHeight);
        project.autoUniformity = false;
        // Stores 13 × 9 = 117 pairs, all on the plane. The total reappears in the message expected
        // by the test with unmatched codes.
        storeMeasuredPairs(*project.database, 0, pixelLattice(kWarpWidth, kWarpHeight, 13, 9), onWarpPlane);
    }

    static void loadStack(SorelProject& project, const QString& steps)
    {
        qtXmlSettings settings;
        QString error;
        // A failed assertion here leaves only this helper, not the calling test, which then runs
        // on with the stack as it was before.
        ASSERT_TRUE(settings.document.setContent(
            QStringLiteral("<project version=\"4.0\"><modifierStack>%1</modifierStack></project>").arg(steps),
            &error))
            << error.toStdString();
        settings.root = settings.document.documentElement();
        // The reader expects to stand inside the modifierStack element, so the position is first
        // set to the project element and then moved one tag down.
        settings.toRoot();
        ASSERT_TRUE(settings.pushTag(QStringLiteral("modifierStack")));
        project.modifierStack->readFromXML(settings);
    }

    // A step that moves every point by +100 in x.
    static QString shiftStep(int maskType, int mask, bool enabled = true)
    {
        // The numbers fill the placeholders in order: shiftStep(2, 1) gives enabled 1, maskType 2
        // and mask 1. Only posX is set, so y and z of a point should come through unchanged.
        return QStringLiteral("<modifier typeName=\"Transform3D\" enabled=\"%1\" maskType=\"%2\" mask=\"%3\">"
                              "<inverse>0</inverse><transform><posX>100</posX></transform></modifier>")
            .arg(enabled ? 1 : 0)
            .arg(maskType)
            .arg(mask);
    }
};

// OpenCV's projection of world points through a pinhole at a pose given as heading, pitch, bank with
// the frustum as camera matrix in normalised image units; the camera axes are x, -z, y.
std::vector<cv::Point2d> projectThrough(const std::vector<Avec3<double>>& points,
    const Avec3<double>& position, double heading, double pitch, double bank, double left, double right,
    double bottom, double top)
{
    amath::Ctransform3D pose;
    pose.setHeading(heading);
    pose.setPitch(pitch);
    pose.setBank(bank);
    const Eigen::Matrix3d R = pose.getRotation();
    cv::Matx33d toCamera;
    // The rows are the camera's x, y and z axes in the pose's own frame. OpenCV looks along +z
    // with y pointing down, so the viewing direction +y becomes camera z and the up direction +z
    // becomes camera -y.
    const double axes[3][3] = { { 1, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 } };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            // R(j, k) instead of R(k, j) supplies the transpose, which turns world directions into
            // the pose's frame. Using R itself would apply the heading, pitch and bank the wrong
            // way round.
            for (int k = 0; k < 3; ++k)
                sum += axes[i][k] * R(j, k); // C · Rᵀ
            toCamera(i, j) = sum;
        }
    // OpenCV adds the translation after rotating, so the position has to be rotated and negated.
    // The viewpoint itself then maps to the camera origin.
    const cv::Vec3d t = -(toCamera * cv::Vec3d(position.x, position.y, position.z));
    cv::Vec3d rvec;
    cv::Rodrigues(toCamera, rvec);
    const double tl = std::tan(left * math::kDegToRad), tr = std::tan(right * math::kDegToRad);
    const double tb = std::tan(bottom * math::kDegToRad), tt = std::tan(top * math::kDegToRad);
    // Maps the frustum to the unit square. A ray at the left angle has x/z = -tl and gives (-tl +
    // tl) / (tl + tr) = 0, while one at the right angle gives 1. Vertically the top edge gives 0
    // and the bottom edge 1, because camera y points down. With 40 left and 35 right the axis
    // falls at about 0.545, not in the middle.
    const cv::Matx33d K(1 / (tl + tr), 0, tl / (tl + tr), 0, 1 / (tb + tt), tt / (tb + tt), 0, 0, 1);
    std::vector<cv::Point3d> object;
    for (const Avec3<double>& p : points)
        object.emplace_back(p.x, p.y, p.z);
    std::vector<cv::Point2d> image;
    cv::projectPoints(object, rvec, t, K, cv::noArray(), image);
    return image;
}

} // namespace

// The plane is an affine image of the pixels and the inverse of an affine map is affine too, so a
// polynomial fit can represent both directions without error. That is why a tolerance of 1e-9
// holds even between the measured pixels.
TEST_F(WarpChains, ImageChainReproducesTheAffinePlaneBothWays)
{
    SorelProject project;
    makeMeasured(project);
    math::Interpolation* toImage = project.getTransformationProjToImg(0);
    math::Interpolation* toProjector = project.getTransformationImgToProj(0);
    ASSERT_TRUE(toImage && toProjector);
    EXPECT_EQ(toImage->type(), math::Interpolation::POLYNOM);
    // Off the lattice: the fit is the map, not only at its nodes.
    for (double x : { 37.0, 555.5, 1203.0, 1901.0 })
        for (double y : { 11.0, 400.25, 1077.0 }) {
            const Avec2<double> uv = toImage->perform_ptn(Avec2<double>(x / kWarpWidth, y / kWarpHeight));
            const Avec2<double> expected = textureOf(x, y);
            EXPECT_NEAR(uv.x, expected.x, 1e-9);
            EXPECT_NEAR(uv.y, expected.y, 1e-9);
            // Feeds the expected texture point rather than the one just computed, so an error in
            // the forward fit cannot cancel against one in the backward fit.
            const Avec2<double> back = toProjector->perform_ptn(expected);
            EXPECT_NEAR(back.x, x / kWarpWidth, 1e-9);
            EXPECT_NEAR(back.y, y / kWarpHeight, 1e-9);
        }
}

// The map from a tilted plane to a camera image involves a perspective division, so a fit need not
// match it between the nodes. The comparison is therefore made at the measured pixels, which a
// spline passes through. The type checks also show that the interpolation type set for CAMERA_3D
// governs the ideal chain as well.
TEST_F(WarpChains, CameraAndIdealChainsProjectLikeOpenCV)
{
    SorelProject project;
    makeMeasured(project);
    project.setInterpolationType(math::Interpolation::SPLINE, SorelProject::CAMERA_3D);
    // The expected images are computed from the four angles typed in below, so the flag is cleared
    // before they are set.
    project.autoFrustumPM = false;

    ProjectorData record = project.getProjectorDataByNum(0);
    // Each adjustment counts as value times factor: 2 × 1.5 = 3 is added to the heading and -1 × 2
    // = -2 to the pitch. The camera case below therefore expects 5 + 3 and -3 - 2, while the ideal
    // case expects the device's angles without any adjustment.
    record.h_adjust = 2;
    record.h_adjust_factor = 1.5f;
    record.v_adjust = -1;
    record.v_adjust_factor = 2;
    project.updateProjectorData(record);
    ViewData view = project.getViewData(0);
    view.x = 500, view.y = -2000, view.z = 100;
    view.heading = 5, view.pitch = -3, view.roll = 2;
    view.left = 40, view.right = 35, view.bottom = 30, view.top = 25;
    project.setViewData(0, view);

    PhysicalDeviceData device = project.getPhysicalDeviceData(0, false);
    device.pos_x = 300, device.pos_y = -2500, device.pos_z = -50;
    device.heading = -4, device.pitch = 2, device.bank = -1;
    device.left = 30, device.right = 33, device.bottom = 20, device.top = 22;
    // The row is written directly to the database, so the project's cached device data has to be
    // refreshed before the ideal chain is built from it.
    project.database->updatePhysicalDeviceTable(&device);
    project.updatePhysicalDeviceCache();

    const std::vector<Avec2<int>> pixels = pixelLattice(kWarpWidth, kWarpHeight, 13, 9);
    std::vector<Avec3<double>> points;
    for (const Avec2<int>& p : pixels)
        points.push_back(onWarpPlane(p.x, p.y));
    struct Case
    {
        const char* chain;
        math::Interpolation* function;
        std::vector<cv::Point2d> expected;
    };
    // The function pointers belong to the project. Nothing between here and the last comparison
    // marks a chain stale, so they stay usable through the loop.
    const Case cases[] = {
        { "camera", project.getTransformationProjToCam(0),
            projectThrough(points, Avec3<double>(500, -2000, 100), 5 + 3, -3 - 2, 2, 40, 35, 30, 25) },
        { "ideal", project.getTransformationProjToIdeal(0),
            projectThrough(points, Avec3<double>(300, -2500, -50), -4, 2, -1, 30, 33, 20, 22) },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.function) << c.chain;
        EXPECT_EQ(c.function->type(), math::Interpolation::SPLINE) << c.chain;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const Avec2<double> got = c.function->perform_ptn(
                Avec2<double>(double(pixels[i].x) / kWarpWidth, double(pixels[i].y) / kWarpHeight));
            EXPECT_NEAR(got.x, c.expected[i].x, 1e-6) << c.chain << " node " << i;
            EXPECT_NEAR(got.y, c.expected[i].y, 1e-6) << c.chain << " node " << i;
        }
    }
    // Node 20 stands for the opposite direction: its OpenCV image, put through the inverse
    // function, must give back the normalised pixel.
    const Avec2<double> back = project.getTransformationCamToProj(0)->perform_ptn(
        Avec2<double>(cases[0].expected[20].x, cases[0].expected[20].y));
    EXPECT_NEAR(back.x, double(pixels[20].x) / kWarpWidth, 1e-6);
    EXPECT_NEAR(back.y, double(pixels[20].y) / kWarpHeight, 1e-6);
    const Avec2<double> fromIdeal = project.getTransformationIdealToProj(0)->perform_ptn(
        Avec2<double>(cases[1].expected[20].x, cases[1].expected[20].y));
    EXPECT_NEAR(fromIdeal.x, double(pixels[20].x) / kWarpWidth, 1e-6);
    EXPECT_NEAR(fromIdeal.y, double(pixels[20].y) / kWarpHeight, 1e-6);
}

// For each kind of change, establishes which of the three chains become stale and which keep their
// functions. Each chain is built once, the change is fired, and the getters are asked again; a
// different address means a rebuild. The flags in the table are exact in both directions, so
// rebuilding too much fails just as rebuilding too little does.
TEST_F(WarpChains, EachEventRebuildsExactlyItsChains)
{
    struct Event
    {
        const char* name;
        std::function<void(SorelProject&)> fire;
        bool image, camera, ideal;
    };
    // A mapping concerns only the way from the screen to the image, the view record only the
    // camera and the device values only the ideal projector. The remaining events count for all
    // three chains, even a blend group set on the projector info.
    const Event events[] = {
        { "mapping changed", [](SorelProject& p) { emit p.mappings[0]->settingsChanged(); }, true, false,
            false },
        { "view record set",
            [](SorelProject& p) {
                ViewData v = p.getViewData(0);
                v.x += 1;
                p.setViewData(0, v);
            },
            false, true, false },
        { "device value edited", [](SorelProject& p) { p.idealWarpsValid = false; }, false, false, true },
        { "builder parameters",
            [](SorelProject& p) {
                emit p.getInterpolationBuilder(SorelProject::GENERAL, false)->parametersChanged();
            },
            true, true, true },
        { "modifier stack", [](SorelProject& p) { emit p.modifierStack->settingsChanged(); }, true, true,
            true },
        { "projector info", [](SorelProject& p) { p.getProjectorInfo(0)->setBlendGroup(3); }, true, true,
            true },
        { "projector added", [](SorelProject& p) { p.addChannel(800, 600); }, true, true, true },
        { "read from database", [](SorelProject& p) { p.readFromDB(p.database); }, true, true, true },
    };
    int index = 0;
    for (const Event& e : events) {
        // A fresh project per event keeps stale flags and added projectors of one case out of the
        // next.
        SorelProject project;
        makeMeasured(project, QStringLiteral("event%1").arg(index++));
        project.autoFrustumPM = false;
        ViewData v = project.getViewData(0);
        v.y = -2000;
        v.left = v.right = v.bottom = v.top = 40;
        project.setViewData(0, v);
        int fits = 0;
        // The two builders share one counter. The camera and ideal chains both take the CAMERA_3D
        // builder, so three chains with a forward and a backward fit each make the six fits
        // expected below. The GENERAL builder is left alone and is not counted.
        project.setInterpolationBuilder(new CountingBuilder(&fits), SorelProject::IMAGE_2D);
        project.setInterpolationBuilder(new CountingBuilder(&fits), SorelProject::CAMERA_3D);

        project.getTransformationProjToImg(0);
        project.getTransformationProjToCam(0);
        project.getTransformationProjToIdeal(0);
        EXPECT_EQ(fits, 6) << "two fits per chain";
        // Held copies keep the old functions alive, so a rebuilt chain cannot reuse their addresses.
        const auto image = project.transformationsProjToImg;
        const auto camera = project.transformationsProjToCam;
        const auto ideal = project.transformationsProjToIdeal;
        fits = 0;
        e.fire(project);
        const bool imageRebuilt = project.getTransformationProjToImg(0) != image.at(0).get();
        const bool cameraRebuilt = project.getTransformationProjToCam(0) != camera.at(0).get();
        const bool idealRebuilt = project.getTransformationProjToIdeal(0) != ideal.at(0).get();
        EXPECT_EQ(imageRebuilt, e.image) << e.name;
        EXPECT_EQ(cameraRebuilt, e.camera) << e.name;
        EXPECT_EQ(idealRebuilt, e.ideal) << e.name;
        project.getTransformationImgToProj(0);
        project.getTransformationCamToProj(0);
        // Asking for the image and camera functions in the opposite direction must not bring a
        // single extra fit, since both directions of a chain are made together. An odd count would
        // mean that one direction was fitted alone.
        EXPECT_EQ(fits % 2, 0) << e.name;
        // This is a lower bound, so an event that causes further fits still passes. A mapping
        // change needs at least 2, a projector info change at least 6.
        EXPECT_GE(fits, 2 * (int(e.image) + int(e.camera) + int(e.ideal))) << e.name;
    }
}

// Separates what the chains depend on: with the flag cleared the image chain still gets a real fit
// from the stored pairs, while the camera and ideal chains fall back to identities instead of
// returning null.
TEST_F(WarpChains, ClosedDatabaseGivesIdentitiesForCameraAndIdealOnly)
{
    SorelProject project;
    makeMeasured(project);
    project.database->isOpen = false;
    EXPECT_EQ(project.getTransformationProjToImg(0)->type(), math::Interpolation::POLYNOM);
    EXPECT_EQ(project.getTransformationProjToCam(0)->type(), math::Interpolation::IDENTITY);
    EXPECT_EQ(project.getTransformationCamToProj(0)->type(), math::Interpolation::IDENTITY);
    EXPECT_EQ(project.getTransformationProjToIdeal(0)->type(), math::Interpolation::IDENTITY);
    project.database->isOpen = true;
}

// A builder can return a function that is unusable. The chain must then put an identity in place
// of both directions and report it, rather than hand out the broken fit.
TEST_F(WarpChains, AFitThatIsNotValidCountsAsNone)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.autoUniformity = false;
    // All pixels on one line: the thin-plate system is singular.
    std::vector<Avec2<int>> pixels;
    // The pixels run from (100, 100) to (1450, 820) in equal steps. Ten pairs are plenty in
    // number, so it is their position and not a lack of data that spoils the fit. Their images on
    // the plane are collinear as well, which spoils the opposite direction too.
    for (int i = 0; i < 10; ++i)
        pixels.emplace_back(100 + 150 * i, 100 + 80 * i);
    storeMeasuredPairs(*project.database, 0, pixels, onWarpPlane);
    project.setInterpolationType(math::Interpolation::SPLINE, SorelProject::IMAGE_2D);
    // The chain is built and its message written during the first getter call, so the catcher has
    // to exist before it.
    MessageCatcher messages;
    EXPECT_EQ(project.getTransformationProjToImg(0)->type(), math::Interpolation::IDENTITY);
    EXPECT_EQ(project.getTransformationImgToProj(0)->type(), math::Interpolation::IDENTITY);
    EXPECT_TRUE(messages.contains("sorel.project",
        QStringLiteral("image chain of projector 0 is the identity: the fit of 10 pairs is not valid")));
}

// One measured point whose code has no pixel makes the whole set of pairs unusable; it is not
// dropped quietly. The three chains each fall back to the identity and name the same cause.
TEST_F(WarpChains, UnmatchedCodesFailThePairsAndAreReported)
{
    SorelProject project;
    makeMeasured(project);
    std::vector<unsigned long> codes;
    std::vector<Avec3<double>> points;
    std::vector<std::string> names;
    // The stored points are read back first so that they can be written again together with the
    // two new ones. Codes 999 and 998 get coordinates but no pixels, which makes 117 + 2 = 119
    // points with 2 unmatched.
    project.database->getCoords(0, codes, points, names, false);
    codes.push_back(999);
    codes.push_back(998);
    points.emplace_back(0, 1000, 0);
    points.emplace_back(1, 1000, 0);
    project.database->setCoords(0, codes, points, std::vector<double>(points.size(), 0.0));

    std::vector<Avec2<int>> pixels;
    std::vector<Avec3<double>> read;
    // This first read runs before the catcher exists, so the messages found later come from
    // building the chains.
    EXPECT_FALSE(project.getCoordPairs(0, pixels, read, false, true));
    MessageCatcher messages;
    for (math::Interpolation* f :
        { project.getTransformationProjToImg(0), project.getTransformationProjToCam(0),
            project.getTransformationProjToIdeal(0), project.getTransformationIdealToProj(0) })
        EXPECT_EQ(f->type(), math::Interpolation::IDENTITY);
    for (const char* chain : { "image", "camera", "ideal" })
        EXPECT_TRUE(
            messages.contains(QStringLiteral("%1 chain of projector 0 is the identity: 2 of 119 measured "
                                             "points of projector 0 have no Gray code")
                                  .arg(QLatin1String(chain))))
            << chain;
}

// Distinguishes having no measurement, which is normal for a new projector and is not reported,
// from having too few pairs, which is. It goes from no pairs to two pairs and back to none on the
// same project.
TEST_F(WarpChains, UnmeasuredProjectorGetsSilentIdentities)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.autoUniformity = false;
    project.autoFrustumPM = false;
    project.fullMeshEnabled = true;
    std::vector<Avec2<int>> pixels;
    std::vector<Avec3<double>> points;
    EXPECT_TRUE(project.getCoordPairs(0, pixels, points, true, true)) << "no pairs is no failure";
    // The odd values 7 and the size of one act as markers: a failing mesh call must neither clear
    // nor fill the vectors of its caller.
    std::vector<Avec3<double>> mesh { Avec3<double>(7, 7, 7) };
    std::vector<Avec2<double>> coords { Avec2<double>(7, 7) };
    EXPECT_FALSE(project.getFullMesh(0, 3, 3, mesh, coords,
        project.getInterpolationBuilder(SorelProject::GENERAL, true), Avec2<double>(0, 0),
        Avec2<double>(1, 1)));
    EXPECT_EQ(mesh.size(), 1u) << "outputs untouched";
    EXPECT_EQ(coords.size(), 1u);
    storeMeasuredPairs(*project.database, 0, { { 10, 10 }, { 900, 500 } }, onWarpPlane);
    EXPECT_FALSE(project.getFullMesh(0, 3, 3, mesh, coords,
        project.getInterpolationBuilder(SorelProject::GENERAL, true), Avec2<double>(0, 0),
        Avec2<double>(1, 1)))
        << "two pairs give no mesh";
    EXPECT_EQ(mesh.size(), 1u);
    {
        // The extra scope ends this catcher before the next one starts, so the message about the
        // two pairs cannot reach the check for silence at the end.
        MessageCatcher messages;
        EXPECT_EQ(project.getTransformationProjToCam(0)->type(), math::Interpolation::IDENTITY);
        EXPECT_TRUE(messages.contains(QStringLiteral("camera chain of projector 0 is the identity: no full "
                                                     "mesh of 30 x 20 points from 2 measured pairs")));
    }
    project.database->setCoords(0, {}, {}, {});
    project.database->setGray(0, {}, {}, false);
    // The camera chain was built just above from two pairs, so it is marked stale for the next
    // getter to use the emptied tables. The image and ideal chains have not been asked for yet and
    // need no such step.
    project.cameraWarpsValid = false;

    MessageCatcher messages;
    for (math::Interpolation* f :
        { project.getTransformationProjToImg(0), project.getTransformationProjToCam(0),
            project.getTransformationProjToIdeal(0), project.getTransformationIdealToProj(0) }) {
        EXPECT_EQ(f->type(), math::Interpolation::IDENTITY);
        const Avec2<double> p = f->perform_ptn(Avec2<double>(0.25, 0.75));
        EXPECT_EQ(p.x, 0.25);
        EXPECT_EQ(p.y, 0.75);
    }
    EXPECT_FALSE(messages.contains(QStringLiteral("is the identity")))
        << "nothing measured, nothing to report";
}

// Point x tells the coordinate tables apart (1 normal, 2 Tarvik) and pixel x the grids (10 normal,
// 20 Tarvik). Code 5 is used in all four tables, so any combination of them can be joined.
TEST_F(WarpChains, TarvikFallbacks)
{
    struct Case
    {
        const char* name;
        bool tarvikCoords, tarvikGray, tarvik, fallback;
        double pointX; // which coordinates were read
        int pixelX; // which grid was read
        size_t count;
    };
    // The two tables fall back independently. Without Tarvik coordinates the normal ones are read
    // only if the fallback flag allows it, and the Tarvik grid stays in use, giving 1 and 20.
    // Without a Tarvik grid the normal grid is read even with the flag off. Where nothing is left
    // to read the result is empty, but the call still succeeds.
    const Case cases[] = {
        { "normal tables", true, true, false, true, 1, 10, 1 },
        { "Tarvik tables", true, true, true, true, 2, 20, 1 },
        { "no Tarvik coordinates, fallback", false, true, true, true, 1, 20, 1 },
        { "no Tarvik coordinates, no fallback", false, true, true, false, 0, 0, 0 },
        { "no Tarvik grid", true, false, true, false, 2, 10, 1 },
    };
    int index = 0;
    for (const Case& c : cases) {
        SorelProject project;
        createProject(project, QStringLiteral("tarvik%1").arg(index++));
        project.addChannel(kWarpWidth, kWarpHeight);
        DbSqlite3& db = *project.database;
        db.setCoords(0, { 5 }, { Avec3<double>(1, 1, 1) }, { 0.0 });
        db.setGray(0, { 5 }, { cv::Vec2i(10, 10) }, false);
        if (c.tarvikCoords)
            db.setTarvikCoords(0, { 5 }, { Avec3<double>(2, 2, 2) }, { 0.0 }, 1);
        if (c.tarvikGray)
            db.setGray(0, { 5 }, { cv::Vec2i(20, 20) }, true);
        std::vector<Avec2<int>> pixels;
        std::vector<Avec3<double>> points;
        EXPECT_TRUE(project.getCoordPairs(0, pixels, points, c.tarvik, c.fallback)) << c.name;
        ASSERT_EQ(points.size(), c.count) << c.name;
        if (c.count) {
            EXPECT_EQ(points[0].x, c.pointX) << c.name;
            EXPECT_EQ(pixels[0].x, c.pixelX) << c.name;
        }
    }
}

// Pairs of neighbouring projectors are moved into this projector's normalised coordinates and kept
// while they lie less than 0.2 outside the unit square. The own pairs come first, followed by
// those of the neighbours in the order of the touches.
TEST_F(WarpChains, TouchingNeighboursJoinInsideTheMargin)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.addChannel(2560, kWarpHeight);
    project.addChannel(2560, kWarpHeight);
    project.autoUniformity = false;
    DbSqlite3& db = *project.database;
    storeMeasuredPairs(db, 0, { { 960, 540 } }, onWarpPlane);
    // Left neighbour 1 (2560 wide): its x ends at 0 once shifted by -2560/1920.
    storeMeasuredPairs(db, 1, { { 2432, 540 }, { 2000, 540 } }, onWarpPlane);
    // Right neighbour 2: shifted by exactly 1, whatever its width; x = 384 lands on 1.2, the margin.
    storeMeasuredPairs(db, 2, { { 192, 100 }, { 384, 100 }, { 100, -300 } }, onWarpPlane);
    project.getProjectorInfo(0)->setTouches({ { 1, -1, 0 }, { 2, 1, 0 } });

    std::vector<Avec2<double>> coords;
    std::vector<Avec3<double>> points;
    ASSERT_TRUE(project.getCoordPairsNormalized(0, coords, points, false, false, true, false));
    ASSERT_EQ(coords.size(), 3u);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(coords[0].x, 0.5);
    EXPECT_DOUBLE_EQ(coords[1].x, 2432.0 / 1920 - 2560.0 / 1920);
    EXPECT_DOUBLE_EQ(coords[1].y, 0.5);
    EXPECT_DOUBLE_EQ(coords[2].x, 1.1);
    EXPECT_DOUBLE_EQ(coords[2].y, 100.0 / 1080);
    EXPECT_EQ(points[2].x, onWarpPlane(192, 100).x);

    ASSERT_TRUE(project.getCoordPairsNormalized(0, coords, points, false, false, false, false));
    EXPECT_EQ(coords.size(), 1u) << "without touches only the own pairs";
}

// Whether a modifier step touches a projector depends on its mask type: type 1 compares the mask
// with the mapping index, type 2 with the projector number, and type 7 applies whatever the mask
// says. A disabled step has no effect.
TEST_F(WarpChains, ModifierMasks)
{
    struct Case
    {
        const char* name;
        QString step;
        bool applies;
    };
    // Projector 1 is mapped to mapping 1.
    const Case cases[] = {
        { "mapping index matches", shiftStep(1, 1), true },
        { "mapping index differs", shiftStep(1, 0), false },
        { "projector matches", shiftStep(2, 1), true },
        { "projector differs", shiftStep(2, 0), false },
        { "all projectors", shiftStep(7, 5), true },
        { "disabled", shiftStep(0, 0, false), false },
    };
    SorelProject project;
    createProject(project);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.autoUniformity = false;
    storeMeasuredPairs(*project.database, 1, { { 960, 540 } }, onWarpPlane);
    project.getProjectorInfo(1)->setMappingIndex(1);
    for (const Case& c : cases) {
        // The same project is used for each case, so loading must replace the previous stack. If
        // steps piled up, the shift of the first case would still show in the second.
        loadStack(project, c.step);
        std::vector<Avec2<double>> coords;
        std::vector<Avec3<double>> points;
        ASSERT_TRUE(project.getCoordPairsNormalized(1, coords, points, false, true, false, true));
        ASSERT_EQ(points.size(), 1u);
        // The point's x is 748 without the step and 848 with it.
        EXPECT_DOUBLE_EQ(points[0].x, onWarpPlane(960, 540).x + (c.applies ? 100 : 0)) << c.name;
    }
}

TEST_F(WarpChains, MappingDataOnTheRecordsGrid)
{
    struct Case
    {
        const char* name;
        int frame; // 0 none, 1 automatic, 2 manual
    };
    SorelProject project;
    makeMeasured(project);
    ProjectorData record = project.getProjectorDataByNum(0);
    // A grid of 3 × 2 is small enough to check by hand and has different sides, so exchanged
    // columns and rows are noticed.
    record.dim_x = 3;
    record.dim_y = 2;
    project.updateProjectorData(record);

    const MappingData plain = project.getMappingData(0);
    EXPECT_EQ(project.clipFrames.count(0), 0u) << "no frame is created on the way";
    EXPECT_EQ(plain.gridColumns, 3);
    EXPECT_EQ(plain.gridRows, 2);
    EXPECT_EQ(plain.resolutionX, 3);
    EXPECT_EQ(plain.resolutionY, 2);
    ASSERT_EQ(plain.positions.size(), 6u);
    // Positions run row by row: index 4 is column 1 of row 1, which is (1/2, 1/1). Its image is
    // the texture point of pixel (960, 1080), that is (0.928, 0.874).
    EXPECT_DOUBLE_EQ(plain.positions[4].x, 0.5);
    EXPECT_DOUBLE_EQ(plain.positions[4].y, 1.0);
    const Avec2<double> expected = textureOf(0.5 * kWarpWidth, kWarpHeight);
    EXPECT_NEAR(plain.images[4].x, expected.x, 1e-9);
    EXPECT_NEAR(plain.images[4].y, expected.y, 1e-9);
    EXPECT_EQ(plain.projToImage.get(), project.getTransformationProjToImg(0));

    CuttingData automatic = project.getClipFrame(0);
    // The width is changed on a frame that still generates itself, so the record must ignore it
    // and keep the values it has without a frame.
    automatic.width = 0.3f;
    project.setClipFrame(0, automatic);
    const MappingData withAutomatic = project.getMappingData(0);
    EXPECT_EQ(withAutomatic.width, plain.width);
    EXPECT_EQ(withAutomatic.centreX, plain.centreX);

    CuttingData manual = automatic;
    manual.autoGenerate = false;
    manual.transform.setPos(0.4, 0.6);
    manual.transform.setRot(15);
    manual.height = 0.2f;
    project.setClipFrame(0, manual);
    const MappingData withManual = project.getMappingData(0);
    EXPECT_DOUBLE_EQ(withManual.centreX, 0.4);
    EXPECT_DOUBLE_EQ(withManual.centreY, 0.6);
    // The frame stores floats, and 0.3f widened to double is about 0.300000012. Comparing with the
    // literal 0.3 would fail.
    EXPECT_DOUBLE_EQ(withManual.width, double(0.3f));
    EXPECT_DOUBLE_EQ(withManual.height, double(0.2f));
    EXPECT_DOUBLE_EQ(withManual.angle, 15);

    // A record taken before a rebuild keeps its functions.
    emit project.mappings[0]->settingsChanged();
    project.getTransformationProjToImg(0);
    EXPECT_NEAR(plain.projToImage->perform_ptn(Avec2<double>(0.5, 1.0)).x, expected.x, 1e-9);
}

// A number without a projector gives a null pointer and a logged line that names the getter, not
// an exception and not an identity as for a known projector without data.
TEST_F(WarpChains, GettersLogAnUnknownNumber)
{
    SorelProject project;
    MessageCatcher messages;
    EXPECT_EQ(project.getTransformationImgToProj(4), nullptr);
    // Building the chain of a project without projectors counts as success: the flag is set
    // although the map stays empty, and the failure comes from the lookup alone.
    EXPECT_TRUE(project.imageWarpsValid) << "the empty project's chain is current";
    EXPECT_TRUE(project.transformationsImgToProj.empty());
    EXPECT_TRUE(
        messages.contains("sorel.project", QStringLiteral("Out of Range error:  map::at:  key not found")));
    EXPECT_TRUE(messages.contains(
        "sorel.project", QStringLiteral("SorelProject::getTransformationImgToProj   key  4")));
    const struct
    {
        std::function<math::Interpolation*()> get;
        // The names end with a space because the message puts three spaces between the name and
        // the word key; the check below adds the other two.
        const char* name;
    } getters[] = {
        { [&] { return project.getTransformationProjToImg(4); },
            "SorelProject::getTransformationProjToImg " },
        { [&] { return project.getTransformationCamToProj(4); },
            "SorelProject::getTransformationCamToProj " },
        { [&] { return project.getTransformationProjToCam(4); },
            "SorelProject::getTransformationProjToCam " },
        { [&] { return project.getTransformationProjToIdeal(4); },
            "SorelProject::getTransformationProjToIdeal " },
        { [&] { return project.getTransformationIdealToProj(4); },
            "SorelProject::getTransformationIdealToProj " },
    };
    for (const auto& g : getters) {
        EXPECT_EQ(g.get(), nullptr);
        EXPECT_TRUE(messages.contains(QString::fromLatin1(g.name) + QStringLiteral("  key  4"))) << g.name;
    }
    // The record for an unknown projector is an empty one with its default values, so a caller has
    // to look at the positions or the function before using it.
    const MappingData empty = project.getMappingData(4);
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_FALSE(empty.projToImage);
    EXPECT_EQ(empty.gridColumns, 0);
    EXPECT_EQ(empty.boundingBoxScale, 1.0f);
}

// Two missing prerequisites, each checked by its own message: a mapping for the image chain and
// the GENERAL builder for the camera chain. The camera chain is first asked for after the builder
// is removed, so it cannot answer with a function made earlier.
TEST_F(WarpChains, MappingIndexWithoutMappingGivesIdentities)
{
    SorelProject project;
    makeMeasured(project);
    project.getProjectorInfo(0)->setMappingIndex(3);
    MessageCatcher messages;
    EXPECT_EQ(project.getTransformationProjToImg(0)->type(), math::Interpolation::IDENTITY);
    EXPECT_TRUE(messages.contains(
        QStringLiteral("image chain of projector 0 is the identity: mapping index 3 names no mapping")));
    project.setInterpolationBuilder(nullptr, SorelProject::GENERAL);
    EXPECT_EQ(project.getTransformationProjToCam(0)->type(), math::Interpolation::IDENTITY);
    EXPECT_TRUE(messages.contains(
        QStringLiteral("camera chain of projector 0 is the identity: there is no interpolation builder")));
}

// The triangles come back as a flat list per projector, three consecutive corners for each
// triangle. One stored triangle therefore gives three points, with index 2 as its third corner.
// Projector 0 has none but still gets an entry, so looking it up with at() works.
TEST_F(WarpChains, TrianglesPerProjectorThroughTheModifiers)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.addChannel(kWarpWidth, kWarpHeight);
    project.autoUniformity = false;
    project.database->setTriangles(1, { amath::Svec3<unsigned long>(1, 2, 3) }, { Avec3<double>(1, 2, 3) },
        { Avec3<double>(4, 5, 6) }, { Avec3<double>(7, 8, 9) });
    loadStack(project, shiftStep(2, 1));
    const auto plain = project.getTriangles(false);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_TRUE(plain.at(0).empty());
    ASSERT_EQ(plain.at(1).size(), 3u);
    EXPECT_EQ(plain.at(1)[2].x, 7);
    const auto modified = project.getTriangles(true);
    // The step is masked to projector 1 and moves x only: 1 becomes 101, while the z of the last
    // corner stays 9.
    EXPECT_EQ(modified.at(1)[0].x, 101);
    EXPECT_EQ(modified.at(1)[2].z, 9);
}

namespace {

// The frame of the measured plane, independent of any fit: the plane's derivatives along the
// projector's u and v (pixels divided by the resolution).
struct PlaneFrame
{
    Avec3<double> tangent, bitangent, normal;
};

PlaneFrame planeFrame()
{
    // Differences over the full width and height give the exact derivatives because the plane is
    // affine: du is (2880, 0, 96) and dv is (216, 0, -1296).
    const Avec3<double> du = onWarpPlane(kWarpWidth, 0) - onWarpPlane(0, 0);
    const Avec3<double> dv = onWarpPlane(0, kWarpHeight) - onWarpPlane(0, 0);
    PlaneFrame f;
    f.tangent = du.normalized();
    // v runs down the image, so -dv serves as the upward direction. du × (-dv) has only a negative
    // y component, which makes the normal (0, -1, 0); with dv the normal would point away from the
    // viewer's side.
    f.normal = f.tangent.cross((-dv).normalized()).normalized();
    // dv is not perpendicular to du because the grid is sheared. The bitangent is therefore
    // derived from the normal and the tangent, which gives an orthonormal frame with the bitangent
    // pointing up.
    f.bitangent = f.normal.cross(f.tangent).normalized();
    return f;
}

} // namespace

// Checks the mesh with frames against the analytic plane, and the overload without frames against
// the one with them.
TEST_F(WarpChains, FullMeshWithFramesOfTheMeasuredPlane)
{
    SorelProject project;
    makeMeasured(project);
    math::PolynomInterpolationBuilder builder(2);
    std::vector<Avec3<double>> points, normals, tangents, bitangents, plainPoints;
    std::vector<Avec2<double>> coords, plainCoords;
    ASSERT_TRUE(project.getFullMesh(0, 7, 5, points, coords, normals, tangents, bitangents, &builder,
        Avec2<double>(0, 0), Avec2<double>(1, 1)));
    ASSERT_TRUE(project.getFullMesh(
        0, 7, 5, plainPoints, plainCoords, &builder, Avec2<double>(0, 0), Avec2<double>(1, 1)));
    // Exact equality is intended here: asking for the frames as well must not change the points or
    // coordinates in any digit.
    EXPECT_EQ(points, plainPoints);
    EXPECT_EQ(coords, plainCoords);
    ASSERT_EQ(normals.size(), 35u);
    ASSERT_EQ(tangents.size(), 35u);
    ASSERT_EQ(bitangents.size(), 35u);
    const PlaneFrame f = planeFrame();
    EXPECT_NEAR(f.normal.y, -1.0, 1e-12) << "the plane y = 1000, seen from the side its pixels run";
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        // The mesh coordinates are normalised, so they are scaled back to pixels before the plane
        // formula is applied. The frame, by contrast, is the same at all 35 points because the
        // surface is flat.
        const Avec3<double> expected = onWarpPlane(coords[i].x * kWarpWidth, coords[i].y * kWarpHeight);
        EXPECT_NEAR((points[i] - expected).length(), 0.0, 1e-6);
        EXPECT_NEAR((normals[i] - f.normal).length(), 0.0, 1e-9);
        EXPECT_NEAR((tangents[i] - f.tangent).length(), 0.0, 1e-9);
        EXPECT_NEAR((bitangents[i] - f.bitangent).length(), 0.0, 1e-9);
    }

    // Without measured pairs: false, and all five outputs untouched.
    std::vector<Avec3<double>> keep { Avec3<double>(7, 7, 7) };
    std::vector<Avec2<double>> keepCoords { Avec2<double>(7, 7) };
    std::vector<Avec3<double>> n = keep, t = keep, b = keep, p = keep;
    EXPECT_FALSE(project.getFullMesh(
        5, 7, 5, p, keepCoords, n, t, b, &builder, Avec2<double>(0, 0), Avec2<double>(1, 1)));
    EXPECT_EQ(p, keep);
    EXPECT_EQ(n, keep);
    EXPECT_EQ(t, keep);
    EXPECT_EQ(b, keep);
    EXPECT_EQ(keepCoords.size(), 1u);
}
