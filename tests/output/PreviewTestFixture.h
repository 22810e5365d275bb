/*
 * Builds a project whose channels get outputs that log their calls, so a test can compare what the
 * preview sent with a list of lines. The factory slot held by the creator member builds each
 * output and files it under its projector number. The preview's sleep function is replaced by one
 * that logs the wait instead of waiting, so waits and drawings stand in one log in their true
 * order. A test can also make an output throw at a chosen call to see how the preview copes.
 */
#pragma once

#include "core/blending/BrightAdjustGrid.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"

#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The preview tests' project: channels with recording outputs that can be made to fail, and the
// preview's waits written into every output's log.
namespace previewtest {

using Calls = std::vector<std::string>;

// A recording output that throws once a named operation has been recorded `after` times.
class FailingProjector : public RecordingProjector
{
public:
    using RecordingProjector::RecordingProjector;

    std::string failOn;
    int after = 1;
    bool logicError = false;

    // Each of these overrides records before it checks, so the failing call itself is still the
    // last line in the log.
    void clear(int r, int g, int b) override
    {
        RecordingProjector::clear(r, g, b);
        check("clear");
    }
    void drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b) override
    {
        RecordingProjector::drawLineRGBFloat(x1, y1, x2, y2, r, g, b);
        check("drawLineRGBFloat");
    }
    void setAlpha(bool on) override
    {
        RecordingProjector::setAlpha(on);
        check("setAlpha");
    }
    void drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2, int b2,
        int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4) override
    {
        RecordingProjector::drawGradientRect(
            x1, y1, r1, g1, b1, x2, y2, r2, g2, b2, x3, y3, r3, g3, b3, x4, y4, r4, g4, b4);
        check("drawGradientRect");
    }

private:
    void check(const char* name)
    {
        // Calls with another name leave the counter alone, because the first test short-circuits.
        // With after = 2 the first matching call lowers it to 1 and returns, the second lowers it
        // to 0 and throws. Later matching calls go on throwing, as the counter is then below zero.
        if (failOn != name || --after > 0)
            return;
        // The two exceptions are siblings under std::exception, so a handler for
        // std::runtime_error lets this one pass.
        if (logicError)
            throw std::logic_error("broken output");
        throw std::runtime_error("device gone");
    }
};

// Matches by prefix, so "drawLineRGB" also counts "drawLineRGBFloat" lines; end the prefix with a
// blank to pin a call that has arguments.
inline int count(const Calls& calls, const std::string& prefix)
{
    int n = 0;
    for (const std::string& call : calls)
        n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
}

inline Calls withoutWaits(const Calls& calls)
{
    Calls kept;
    for (const std::string& call : calls)
        if (call.compare(0, 5, "wait ") != 0)
            kept.push_back(call);
    return kept;
}

inline BrightAdjustGrid uniformGrid(int columns, int rows, double value)
{
    BrightAdjustGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.fadeValues.assign(static_cast<size_t>(columns * rows), value);
    return grid;
}

// A project whose channels get recording outputs; the preview's waits go into every output's log.
class PreviewTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        createProject(project);
        preview.setProject(&project);
        // Only outputs already built are in the map, so a wait before a channel's first use is
        // missing from that channel's log.
        preview.sleep = [this](int ms) {
            for (auto& entry : outputs)
                entry.second->calls.push_back("wait " + std::to_string(ms));
        };
    }

    // A projector of that size with its recording output, built when the channel is first asked.
    int addProjector(int width, int height)
    {
        HvlChannel* channel = project.addChannel(width, height);
        EXPECT_TRUE(channel);
        return channel ? channel->number : -1;
    }
    // Asking the channel for its projector makes the factory build the output if that has not
    // happened yet. A number without an output makes at() throw std::out_of_range.
    FailingProjector& output(int num)
    {
        for (HvlChannel* channel : project.channels)
            if (channel->number == num)
                channel->getRemoteProjector();
        return *outputs.at(num);
    }
    void identityImageWarps(int num)
    {
        project.imageWarpsValid = true;
        project.transformationsImgToProj[num] = std::make_shared<math::IdentityInterpolation>();
        project.transformationsProjToImg[num] = std::make_shared<math::IdentityInterpolation>();
    }

    std::map<int, std::shared_ptr<FailingProjector>> outputs;
    // Declared after outputs, which its lambda fills, and before project and preview: members are
    // destroyed in reverse, so the slot is restored only once both are gone, while the map still
    // exists.
    ScopedCreator creator { RemoteProjectorFactory::OutputClass::OscSingle,
        [this](const RemoteProjectorFactory::Resolution& r) {
            auto built = std::make_shared<FailingProjector>(r.width, r.height);
            outputs[r.num] = built;
            return built;
        } };
    SorelProject project;
    ProjectorPreview preview;
};

} // namespace previewtest
