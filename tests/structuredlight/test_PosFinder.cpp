/*
 * Tests marker search and camera pose on synthetic scenes whose true answer is known. PoseScene
 * turns chosen pixels into control points for a given pose, so calc3DPosition has to return that
 * pose and the same pixels. The search tests stamp discs into pictures: a simulated camera loads
 * them from a folder, while LedRig plays both controller and camera and changes the next still
 * with each command. In both cases a dark and a lit picture are used, and an LED search adds six
 * bit planes. Marker positions have to be searched or set before a pose can be calculated.
 */
#include "core/structuredlight/PosFinder.h"

#include "CameraBackend.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/ImagingTools.h"
#include "core/structuredlight/Marker.h"
#include "core/structuredlight/MarkerControl.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUdpSocket>
#include <QtEndian>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <functional>
#include <memory>

namespace {

const cv::Size kSize(1920, 1080);

// The 64 LEDs of a coded marker controller, on a grid with sub-pixel offsets.
std::vector<cv::Point2d> ledCentres()
{
    std::vector<cv::Point2d> centres;
    // The index is the LED's code, so tests can look up a centre by it. LED 9 sits in column 1,
    // row 1, at x = 100 + 200 + 0 = 300 and y = 100 + 110 + 0.21 = 210.21.
    for (int i = 0; i < 64; ++i)
        centres.emplace_back(100 + 200 * (i % 8) + 0.37 * (i % 3), 100 + 110 * (i / 8) + 0.21 * (i % 4));
    return centres;
}

cv::Mat ledPicture(const std::vector<cv::Point2d>& centres, const std::function<bool(int)>& shines)
{
    cv::Mat image(kSize, CV_8UC1, cv::Scalar(20));
    for (size_t i = 0; i < centres.size(); ++i)
        if (shines(int(i)))
            markerscene::stampDisc(image, centres[i], 3.0, 20, 230);
    return image;
}

// An LED shows its Gray code: lit in the planes of its code's set bits.
bool litInPlane(int led, int plane)
{
    // LED 6 is 110 in binary: 110 xor 011 = 101, so it is lit in planes 0 and 2. Six planes cover
    // the codes 0 to 63, and LED 0 is lit in none.
    return ((led ^ (led >> 1)) >> plane) & 1;
}

// A camera at a known pose and the control points that its model sees at given integer pixels.
struct PoseScene
{
    std::shared_ptr<calCV> model = pinholeLens(1400, 951.2, 548.9, 0.04, -0.03, 0.001, -0.0015);
    std::unique_ptr<CalibratedCamera> camera
        = std::make_unique<CalibratedCamera>(QStringLiteral("sorel-absent"), QStringLiteral("lens"));
    cv::Vec3d rvec { 0.1, -0.25, 0.05 };
    cv::Vec3d position { 1.0, -2.0, 0.5 };
    std::map<int, Marker> markers;
    std::map<int, TcontrolPoint> points;
    std::map<int, cv::Vec2d> pixels;

    // Works backwards from pixels to the world: each pixel is undistorted to a viewing ray, a
    // point is taken on it at a chosen depth, and the inverse pose moves that point into world
    // coordinates. The model must therefore reproject every control point onto its own integer
    // pixel, which the tests compare.
    PoseScene()
    {
        camera->setCalibration(model);
        cv::Matx33d r;
        cv::Rodrigues(rvec, r);
        // OpenCV maps world to camera as R * X + t, so the translation follows from the camera
        // centre as t = -R * position.
        const cv::Vec3d tvec = -(r * position);
        const int px[][2] = { { 700, 400 }, { 100, 100 }, { 1200, 380 }, { 1150, 700 }, { 1820, 1000 },
            { 760, 720 }, { 950, 550 }, { 1300, 550 }, { 600, 560 }, { 960, 300 } };
        int code = 11;
        for (const auto& p : px) {
            std::vector<cv::Point2d> in { cv::Point2d(p[0], p[1]) }, ray;
            cv::undistortPoints(in, ray, model->cameraMatrix, model->distCoeffs);
            // Depths vary from 4.0 to 5.2, for example 4.3 for code 11, so the points do not share
            // one depth.
            const double depth = 4.0 + 0.3 * (code % 5);
            const cv::Vec3d local(ray[0].x * depth, ray[0].y * depth, depth);
            const cv::Vec3d world = r.t() * (local - tvec);
            TcontrolPoint point;
            point.code = code;
            point.x = world[0];
            point.y = world[1];
            point.z = world[2];
            points[code] = point;
            Marker m;
            m.code = code;
            m.x = p[0];
            m.y = p[1];
            markers[code] = m;
            pixels[code] = cv::Vec2d(p[0], p[1]);
            ++code;
        }
    }

    // Takes the user's positions as the found ones and derives the image coordinates, which the
    // marker search would otherwise do. Call it before calc3DPosition, which leaves out markers
    // without an image position.
    void imagePositions()
    {
        for (auto& entry : markers) {
            entry.second.mx = entry.second.x;
            entry.second.my = entry.second.y;
            double x = entry.second.mx, y = entry.second.my;
            model->pixel2Image(x, y);
            entry.second.imageX = x;
            entry.second.imageY = y;
        }
    }
};

} // namespace

TEST(PosFinder, PoseFromUserMarkersKeysReprojectionsByCode)
{
    PoseScene scene;
    ASSERT_TRUE(scene.camera->simulation);
    scene.imagePositions();
    PosFinder finder(scene.camera.get(), nullptr, QString(), 0);
    cv::Vec3d position, rotation, angles;
    // Code 99 has no marker: it shows that calc3DPosition adds to the map and leaves other entries
    // alone, hence the size of 10 + 1 below.
    std::map<int, cv::Vec2d> reprojected { { 99, cv::Vec2d(1, 2) } };
    ASSERT_TRUE(finder.calc3DPosition(scene.markers, scene.points, position, rotation, angles, reprojected));
    EXPECT_LT(cv::norm(position - scene.position), 1e-6);
    EXPECT_LT(cv::norm(rotation - scene.rvec), 1e-6);
    EXPECT_EQ(reprojected.size(), scene.markers.size() + 1);
    for (const auto& entry : scene.pixels)
        EXPECT_LT(cv::norm(reprojected.at(entry.first) - entry.second), 1e-6) << entry.first;

    // The two corner markers (codes 12 and 15) fail the confidence circle: every other code keeps its
    // own reprojection, not that of the next pair.
    scene.model->useConfidence = true;
    scene.model->calParam.confidence = 0.6;
    scene.model->_calc();
    // Needed because results are added to the map: the entries for 12 and 15 from the first call
    // would otherwise still be there.
    reprojected.clear();
    ASSERT_TRUE(finder.calc3DPosition(scene.markers, scene.points, position, rotation, angles, reprojected));
    EXPECT_LT(cv::norm(position - scene.position), 1e-6);
    EXPECT_EQ(reprojected.size(), scene.markers.size() - 2);
    EXPECT_EQ(reprojected.count(12), 0u);
    EXPECT_EQ(reprojected.count(15), 0u);
    for (const auto& entry : reprojected)
        EXPECT_LT(cv::norm(entry.second - scene.pixels.at(entry.first)), 1e-6) << entry.first;
}

TEST(PosFinder, PairsThatTakeNoPart)
{
    PoseScene scene;
    scene.imagePositions();
    // Not found, without image position, control point new, no control point under the key.
    scene.markers[11].mx = std::nan("");
    scene.markers[12].imageY = std::nan("");
    scene.points[13].newPoint = true;
    scene.points.erase(14);
    PosFinder finder(scene.camera.get(), nullptr, QString(), 0);
    cv::Vec3d position, rotation, angles;
    std::map<int, cv::Vec2d> reprojected;
    // Six of the ten pairs are left, codes 15 to 20, which is still enough to find the pose.
    ASSERT_TRUE(finder.calc3DPosition(scene.markers, scene.points, position, rotation, angles, reprojected));
    EXPECT_LT(cv::norm(position - scene.position), 1e-6);
    for (int code : { 11, 12, 13, 14 })
        EXPECT_EQ(reprojected.count(code), 0u) << code;
    EXPECT_EQ(reprojected.size(), scene.markers.size() - 4);
    for (const auto& entry : reprojected)
        EXPECT_LT(cv::norm(entry.second - scene.pixels.at(entry.first)), 1e-6) << entry.first;
    EXPECT_EQ(scene.points.size(), 9u) << "the maps are only read";

    // Without a lens model there is no pose.
    CalibratedCamera bare(QStringLiteral("sorel-absent"), QStringLiteral("lens"));
    PosFinder without(&bare, nullptr, QString(), 0);
    MessageCatcher catcher;
    EXPECT_FALSE(
        without.calc3DPosition(scene.markers, scene.points, position, rotation, angles, reprojected));
    EXPECT_TRUE(catcher.contains(QStringLiteral("has no lens model")));
    PosFinder none(nullptr, nullptr, QString(), 0);
    EXPECT_FALSE(none.calc3DPosition(scene.markers, scene.points, position, rotation, angles, reprojected));
    EXPECT_FALSE(none.snapMarkerOnAndOffImage());
}

namespace {

// A model that keeps a pair by a rule of its own: it gives out one reprojection fewer than the pairs
// in its confidence area.
class ShortLens : public calCV
{
public:
    explicit ShortLens(const calCV& lens)
        : calCV("c", "l", lens.camParam, lens.calParam, "", "", "")
    {
    }
    using calCV::calcPos;
    // The base class computes pose and reprojections, then the first reprojection is dropped. Each
    // later one moves up a place, so pairing by index would give a marker its neighbour's pixel.
    // The using line above keeps the other calcPos overloads visible, which this override would
    // hide.
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
        bool refine) override
    {
        const bool ok
            = calCV::calcPos(imagePoints, worldPoints, rotation, orientation, position, reprojected, refine);
        if (!reprojected.empty())
            reprojected.erase(reprojected.begin());
        return ok;
    }
};

} // namespace

TEST(PosFinder, ReprojectionsThatCannotBeKeyedAreNotStored)
{
    PoseScene scene;
    scene.imagePositions();
    scene.camera->setCalibration(std::make_shared<ShortLens>(*scene.model));
    PosFinder finder(scene.camera.get(), nullptr, QString(), 0);
    cv::Vec3d position, rotation, angles;
    std::map<int, cv::Vec2d> reprojected { { 99, cv::Vec2d(1, 2) } };
    MessageCatcher catcher;
    ASSERT_TRUE(finder.calc3DPosition(scene.markers, scene.points, position, rotation, angles, reprojected));
    // The pose does not depend on the keys.
    EXPECT_LT(cv::norm(position - scene.position), 1e-6);
    EXPECT_LT(cv::norm(rotation - scene.rvec), 1e-6);
    // Shifted onto the wrong codes every one would be off by a marker spacing: none is stored.
    ASSERT_EQ(reprojected.size(), 1u);
    EXPECT_EQ(reprojected.at(99), cv::Vec2d(1, 2));
    EXPECT_TRUE(catcher.contains("sorel.structuredlight",
        "The camera model returned 9 reprojected points for 10 usable markers: no reprojection is stored."));
}

TEST(PosFinder, SimulatedCameraSearchesThePicturesOfItsFolder)
{
    PoseScene scene;
    const QString dir = makeTempDir();
    const cv::Point2d blob(300.4, 200.7), ring(800.2, 600.6);
    cv::Mat on(kSize, CV_8UC1, cv::Scalar(30));
    markerscene::stampDisc(on, blob, 5.0, 30, 220);
    markerscene::stampDisc(on, ring, 8.0, 30, 220);
    ASSERT_TRUE(ImagingTools::imWrite(
        QDir(dir).filePath(QStringLiteral("black_3.png")), cv::Mat(kSize, CV_8UC1, cv::Scalar(30))));
    ASSERT_TRUE(ImagingTools::imWrite(QDir(dir).filePath(QStringLiteral("pos_3.png")), on));

    std::map<int, Marker> markers;
    Marker b;
    b.code = 1;
    b.type = 1;
    b.x = 302;
    b.y = 199;
    // The search starts a little off: (302, 199) against a true centre of (300.4, 200.7), with a
    // size of 30 in both directions.
    b.sx = b.sy = 30;
    markers[1] = b;
    Marker e = b;
    e.code = 2;
    e.type = 2;
    e.x = 798;
    e.y = 603;
    markers[2] = e;
    // Keeps the default type, so the user's position is taken over unchanged as the found one.
    Marker u;
    u.code = 3;
    u.x = 1000;
    u.y = 500;
    markers[3] = u;
    MarkerControl control;
    control.type = 9; // would fail if a simulated camera switched anything
    PosFinder finder(scene.camera.get(), &control, dir, 3);
    std::map<int, TcontrolPoint> points;
    ASSERT_TRUE(finder.searchAllMarkerPositions(markers, points));
    EXPECT_NEAR(markers[1].mx, blob.x, 0.3);
    EXPECT_NEAR(markers[1].my, blob.y, 0.3);
    EXPECT_NEAR(markers[2].mx, ring.x, 0.4);
    EXPECT_NEAR(markers[2].my, ring.y, 0.4);
    EXPECT_EQ(markers[3].mx, 1000.0);
    EXPECT_EQ(markers[3].my, 500.0);
    for (const auto& entry : markers) {
        double x = entry.second.mx, y = entry.second.my;
        scene.model->pixel2Image(x, y);
        EXPECT_DOUBLE_EQ(entry.second.imageX, x);
        EXPECT_DOUBLE_EQ(entry.second.imageY, y);
    }
    // The pictures are released once searchAllMarkerPositions is done, whereas searchLEDMarkers
    // keeps them.
    EXPECT_TRUE(finder.markerOn.empty());
    EXPECT_TRUE(finder.markerOff.empty());
    QDir(dir).removeRecursively();
}

TEST(PosFinder, BitPlaneImagesAndLedCodes)
{
    const cv::Mat off(1, 3, CV_8UC1, cv::Scalar(120));
    cv::Mat plane(1, 3, CV_8UC1);
    plane.at<uchar>(0, 0) = 125;
    plane.at<uchar>(0, 1) = 140;
    plane.at<uchar>(0, 2) = 100;
    // Against the dark value 120, the three pixels show three outcomes: 125 gives the difference
    // 5, 140 is bright enough to keep its own value, and 100 lies below and ends at 0 instead of
    // wrapping round.
    const cv::Mat image = PosFinder::bitPlaneImage(plane, off);
    EXPECT_EQ(image.at<uchar>(0, 0), 5);
    EXPECT_EQ(image.at<uchar>(0, 1), 140);
    EXPECT_EQ(image.at<uchar>(0, 2), 0);

    // LED 5 carries the Gray code 7: lit in planes 0, 1 and 2 only.
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(litInPlane(5, b), b < 3) << b;
}

TEST(PosFinder, SimulatedLedSearchFromEightPictures)
{
    PoseScene scene;
    const QString dir = makeTempDir();
    const std::vector<cv::Point2d> centres = ledCentres();
    const auto lit = [&](const std::function<bool(int)>& shines) { return ledPicture(centres, shines); };
    const auto path = [&](const QString& name) { return QDir(dir).filePath(name); };
    ASSERT_TRUE(ImagingTools::imWrite(path(QStringLiteral("black_4.png")), lit([](int) { return false; })));
    ASSERT_TRUE(ImagingTools::imWrite(path(QStringLiteral("pos_4.png")), lit([](int) { return true; })));
    for (int b = 0; b < 6; ++b)
        ASSERT_TRUE(ImagingTools::imWrite(
            path(QStringLiteral("pos_4_%1.png").arg(b)), lit([b](int i) { return litInPlane(i, b); })));

    MarkerControl control;
    control.type = MarkerControl::None; // any type: a simulated camera switches nothing
    PosFinder finder(scene.camera.get(), &control, dir, 4);
    finder.config.threshold = 30;
    std::map<int, Marker> markers;
    // A leftover entry that the search has to remove; with it the map would hold 64 markers, and
    // the loop below would index past the 64 centres.
    markers[200] = Marker();
    ASSERT_TRUE(finder.searchLEDMarkers(markers));
    // Codes 1 to 63: LED 0 has the Gray code 0, is dark in every plane and cannot be told from an
    // unlit spot.
    ASSERT_EQ(markers.size(), 63u);
    EXPECT_EQ(markers.count(0), 0u);
    for (const auto& entry : markers) {
        EXPECT_LE(
            std::hypot(entry.second.mx - centres[entry.first].x, entry.second.my - centres[entry.first].y),
            0.3)
            << entry.first;
        EXPECT_FALSE(std::isnan(entry.second.imageX));
    }
    // The pictures stay for the following search of the other marker kinds.
    EXPECT_FALSE(finder.markerOn.empty());

    // One missing bit-plane picture fails the search.
    QFile::remove(path(QStringLiteral("pos_4_5.png")));
    PosFinder missing(scene.camera.get(), &control, dir, 4);
    EXPECT_FALSE(missing.searchLEDMarkers(markers));
    EXPECT_TRUE(missing.ledCodes.codeImages.empty());
    QDir(dir).removeRecursively();
}

namespace {

// The 64 LEDs of the coded marker controller as the fixture camera sees them, and the controller
// itself on a loopback port: each datagram it receives sets which LEDs the next still shows. Reading
// happens in the settle wait after each switch, so the log interleaves the commands with the stills
// taken between them.
struct LedRig
{
    QUdpSocket peer;
    FixtureCameraScript* script = nullptr;
    const std::vector<cv::Point2d> centres = ledCentres();
    QStringList events;
    int stillsSeen = 0;

    LedRig()
    {
        script = &scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 4711") } });
        script->still = picture([](int) { return false; });
        peer.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&peer, &QUdpSocket::readyRead, [this] { receive(); });
    }
    // Clears the scripted devices, so that the rig's camera does not stay for the next test.
    ~LedRig() { scriptDevices({}); }

    QImage picture(const std::function<bool(int)>& shines) const
    {
        const cv::Mat image = ledPicture(centres, shines);
        return ImagingTools::MatToQImage(image).convertToFormat(QImage::Format_RGB32);
    }

    // Logs one entry for each capture since the last call. The receive method calls it before
    // logging a command, which puts the stills ahead of the command that followed them.
    void takeStills()
    {
        for (; stillsSeen < script->captureRequests; ++stillsSeen)
            events << QStringLiteral("still");
    }

    void receive()
    {
        // One readyRead signal can stand for several datagrams, so the queue is emptied.
        while (peer.hasPendingDatagrams()) {
            QByteArray data(int(peer.pendingDatagramSize()), '\0');
            peer.readDatagram(data.data(), data.size());
            takeStills();
            const QString address = QString::fromLatin1(data.constData());
            // OSC pads with null bytes to multiples of four: /LEDGCODE has 9 characters and takes
            // 12 bytes, the type tag ,i takes 4, and the big-endian integer fills bytes 16 to 19,
            // so the message has 20 bytes. Commands without an integer get bit -1 and are logged
            // by address alone.
            const bool withInt = data.size() == 20 && data.mid(12, 2) == QByteArray(",i");
            const int bit = withInt ? qFromBigEndian<qint32>(data.constData() + 16) : -1;
            events << (withInt ? QStringLiteral("%1 %2").arg(address).arg(bit) : address);
            if (address == QLatin1String("/LEDDARK"))
                script->still = picture([](int) { return false; });
            else if (address == QLatin1String("/LEDWHITE"))
                script->still = picture([](int) { return true; });
            else if (address == QLatin1String("/LEDGCODE"))
                script->still = picture([bit](int i) { return litInPlane(i, bit); });
        }
    }
};

} // namespace

TEST(PosFinder, LedSearchSwitchesTheControllerAroundEightStills)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "camera back-end left out";
    // The rig must come before the camera: it registers the device that keeps the camera from
    // running as a simulation.
    LedRig rig;
    ASSERT_NE(rig.peer.localPort(), 0);
    PoseScene scene;
    CalibratedCamera camera(QStringLiteral("sorel-fixture-0"), QStringLiteral("lens"));
    ASSERT_FALSE(camera.simulation);
    camera.setCalibration(scene.model);
    const QString dir = makeTempDir();

    MarkerControl control;
    control.type = MarkerControl::LedController;
    control.codeOSC.host = QStringLiteral("127.0.0.1");
    control.codeOSC.port = rig.peer.localPort();
    // The 50 ms wait after each switch runs the event loop, in which the rig receives the command
    // and exchanges the still before the next capture.
    control.codeOSC.duration = 50;
    PosFinder finder(&camera, &control, dir, 2);
    finder.config.threshold = 30;
    std::map<int, Marker> markers;
    ASSERT_TRUE(finder.searchLEDMarkers(markers));
    // The last command may still be queued on the socket, so it is fetched by hand; takeStills
    // then adds any capture made after it.
    rig.peer.waitForReadyRead(100);
    rig.receive();
    rig.takeStills();

    // Two stills, dark and white, then one for each bit plane make the eight captures. The LEDs go
    // dark before the planes and once more at the end.
    QStringList expected { QStringLiteral("/LEDDARK"), QStringLiteral("still"), QStringLiteral("/LEDWHITE"),
        QStringLiteral("still"), QStringLiteral("/LEDDARK"), QStringLiteral("/LEDDARK") };
    for (int b = 0; b < 6; ++b)
        expected << QStringLiteral("/LEDGCODE %1").arg(b) << QStringLiteral("still");
    expected << QStringLiteral("/LEDDARK");
    EXPECT_EQ(rig.events, expected);
    EXPECT_EQ(rig.script->captureRequests, 8);
    for (const char* name : { "black_2.png", "pos_2.png", "pos_2_0.png", "pos_2_5.png" })
        EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath(QString::fromLatin1(name)))) << name;

    // The stills of the switched LEDs give every code but 0, which no bit plane lights.
    ASSERT_EQ(markers.size(), 63u);
    for (const auto& entry : markers)
        EXPECT_LE(std::hypot(entry.second.mx - rig.centres[entry.first].x,
                      entry.second.my - rig.centres[entry.first].y),
            0.3)
            << entry.first;

    // A switch that is no LED controller cannot light a bit plane: the search stops there and the
    // controller hears nothing.
    rig.events.clear();
    control.type = MarkerControl::None;
    // None reports success for plain switching, so the dark and lit stills can be taken; it is the
    // bit planes that need the LED controller.
    PosFinder plain(&camera, &control, dir, 3);
    EXPECT_FALSE(plain.searchLEDMarkers(markers));
    EXPECT_TRUE(plain.ledCodes.codeImages.empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("pos_3_1.png"))));
    rig.peer.waitForReadyRead(100);
    rig.receive();
    // Stills are logged only when a datagram arrives, so the captures of this search do not show
    // here: an empty list means that no command arrived.
    EXPECT_TRUE(rig.events.isEmpty()) << rig.events.join(QLatin1Char(' ')).toStdString();
    QDir(dir).removeRecursively();
}
