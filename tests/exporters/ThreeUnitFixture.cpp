/*
 * Sets up a project whose three remaining projectors have gaps in their numbers and whose warp
 * chains hold affine functions with exact inverses, so that a test can compare exported samples
 * with toProjector. SetUp fills forwards first, derives inverses from them and only then installs
 * both in the project. The free functions at the end help tests that talk to a loopback peer.
 */
#include "tests/exporters/ThreeUnitFixture.h"

#include "core/project/HvlChannel.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

void ThreeUnitTest::SetUp()
{
    ProjectTest::SetUp();
    isolateSettings(parent);
    folder = createProject(project);
    exportDir = QDir(folder).filePath(QStringLiteral("export"));
    // Sizes by projector number: the three 640 x 480 entries are numbers 1, 3 and 4, which are
    // deleted again below.
    const int sizes[6][2]
        = { { 1920, 1080 }, { 640, 480 }, { 1024, 768 }, { 640, 480 }, { 640, 480 }, { 1280, 800 } };
    for (const auto& size : sizes)
        ASSERT_NE(project.addChannel(size[0], size[1]), nullptr);
    for (int num : { 1, 3, 4 }) {
        ProjectorData copy = project.getProjectorDataByNum(num);
        project.delProjector(&copy);
    }
    ASSERT_EQ(project.projectors.size(), 3u);
    // Projector n's forward map is x' = a x + b, y' = c y + d; the exporters sample its inverse.
    forwards[0] = std::make_shared<AffineWarp>(1.0, 0.0, 1.0, 0.0);
    forwards[2] = std::make_shared<AffineWarp>(1.0, -0.01, 1.0, 0.0);
    forwards[5] = std::make_shared<AffineWarp>(0.8, 0.1, 0.9, 0.05);
    // Solving x' = a x + b for x gives x = x' / a - b / a, so a and c must not be zero. Projector
    // 5 with a = 0.8 and b = 0.1 gets 1.25 and -0.125.
    for (const auto& [num, f] : forwards)
        inverses[num] = std::make_shared<AffineWarp>(1.0 / f->a, -f->b / f->a, 1.0 / f->c, -f->d / f->c);
    installWarps();
    for (int num : { 0, 2, 5 }) {
        CuttingData frame;
        frame.transform.setPos(0.5, 0.5);
        frame.transform.setPivot(0.5, 0.5);
        frame.width = 1.0f;
        frame.height = 1.0f;
        frame.autoGenerate = false;
        project.clipFrames[num] = frame;
    }
}

void ThreeUnitTest::installWarps()
{
    // The lookup in inverses would insert a null pointer for a missing number, so both maps need
    // the same keys.
    for (const auto& [num, f] : forwards)
        installWarpChains(project, num, f, inverses[num]);
}

void ThreeUnitTest::dropWarps(int num)
{
    dropWarpChains(project, num);
}

ProjectorData& ThreeUnitTest::record(int num)
{
    for (ProjectorData& r : project.projectors)
        if (r.num == num)
            return r;
    // ADD_FAILURE does not leave the function, so some record must still be returned; front()
    // needs a list that is not empty.
    ADD_FAILURE() << "no projector " << num;
    return project.projectors.front();
}

amath::Avec2<double> ThreeUnitTest::toProjector(int num, amath::Avec2<double> p) const
{
    return inverses.at(num)->perform_ptn(p);
}

bool peerHolds(const TcpPeer& peer, int total)
{
    // At most 500 sleeps of 10 ms, about 5 s. The loop also ends on surplus bytes, which the exact
    // comparison below then rejects.
    for (int i = 0; i < 500 && peer.all().size() < total; ++i)
        QThread::msleep(10);
    return peer.all().size() == total;
}

DeviceWaits exchangeWaits()
{
    DeviceWaits waits = shortWaits();
    waits.reply = 300;
    return waits;
}
