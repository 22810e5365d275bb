#pragma once

#include "CameraBackend.h"
#include "core/output/DisplaySyncReceiver.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/output/ScopedCreator.h"
#include "tests/workflow/LiveRenderClient.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

// A render client that also keeps the dot centres it was told to draw (projector pixels).
class DotRenderClient : public LiveRenderClient
{
public:
    using LiveRenderClient::LiveRenderClient;

    void pointList(int radius, const std::vector<amath::Avec2<int>>& points) override;
    void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b) override;

    std::vector<cv::Point2d> drawn;
};

// A live project (no simulation) of one projector, number 0, 1920 × 1080 with a 25 × 15 dot grid, whose
// output renders through a known homography into the fixture camera and answers with the display sync
// over loopback. Its global dot mask switches three dots off.
class RecognitionLoop : public FixtureCameraTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    Cprojector_base& captureObject() { return *project.baseProjectors.at(0); }
    // Where the camera sees the centre of every dot the projector drew.
    std::vector<cv::Point2d> truthInCamera() const;

    static constexpr int kMaskedDots = 3;

    QString folder;
    FixtureCameraScript* script = nullptr;
    DisplaySyncReceiver receiver;
    std::shared_ptr<DotRenderClient> client;
    std::unique_ptr<ScopedCreator> creator;
    std::unique_ptr<SorelProjectKestrel> projectHolder = std::make_unique<SorelProjectKestrel>();
    SorelProjectKestrel& project = *projectHolder;
};
