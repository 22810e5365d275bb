#pragma once

#include "core/output/DeviceWaits.h"
#include "core/project/SorelProject.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <QString>

class TcpPeer;

#include <map>
#include <memory>

// A project with projectors 0, 2 and 5 (1920 x 1080, 1024 x 768, 1280 x 800; numbers 1, 3 and 4
// were deleted) whose warp chains hold known functions: 0 the identity, 2 a shift of +0.01 in x,
// 5 an affine map. Each has a clip frame covering the unit square.
class ThreeUnitTest : public ProjectTest
{
protected:
    void SetUp() override;

    // The forward (projector to content) function of projector num and its inverse in every chain.
    void installWarps();
    void dropWarps(int num);
    // The record of projector num in the project's cached list.
    ProjectorData& record(int num);
    // The known camera-to-projector image of p for projector num.
    amath::Avec2<double> toProjector(int num, amath::Avec2<double> p) const;

    SorelProject project;
    QString folder;
    QString exportDir;
    std::map<int, std::shared_ptr<AffineWarp>> forwards, inverses;
};

// Waits (bounded) until the peer has read total bytes: a sender may close before the peer read all.
bool peerHolds(const TcpPeer& peer, int total);
// Short enough that a silent unit costs little; answers on loopback come far sooner.
DeviceWaits exchangeWaits();
