/*
 * Replaces blend generation with flat images and a call list, so tests can check which generator
 * ran for which projector and with which flags. The fixture installs the masks once the export
 * project stands and removes them before it is torn down. Blend masks are 0.5 and black levels
 * 0.1, so the two can be told apart in the output.
 */
#pragma once

#include "core/blending/BlendGenerators.h"
#include "tests/exporters/ExportFixture.h"

#include <QString>

#include <memory>
#include <vector>

// Flat masks from the generators the orvantaSDK export uses, each call noted with its projector and
// feature word (-1 for the black-level generators, which take none).
class OrvantaMasks
{
public:
    struct Call
    {
        QString generator;
        int projector;
        int flags;
        // Lets a test compare the whole call list with an expected one, order included.
        bool operator==(const Call& o) const
        {
            return generator == o.generator && projector == o.projector && flags == o.flags;
        }
    };

    OrvantaMasks()
        : scope(table())
    {
    }
    std::vector<Call> calls;

private:
    BlendGenerators table()
    {
        BlendGenerators t;
        // The last argument is not recorded, so a test cannot tell from calls what it was.
        t.projector3d = [this](SorelProject&, int n, int width, int height, int flags, bool) {
            calls.push_back({ QStringLiteral("projector3d"), n, flags });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
        };
        t.projectorPM = [this](SorelProject&, int n, int width, int height, int flags) {
            calls.push_back({ QStringLiteral("projectorPM"), n, flags });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
        };
        const auto black = [this](const char* name) {
            return [this, name](SorelProject&, int n, bool, int width, int height, bool) {
                calls.push_back({ QString::fromLatin1(name), n, -1 });
                return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.1, 0.1, 0.1));
            };
        };
        t.blackLevel = black("blackLevel");
        t.blackLevelPM = black("blackLevelPM");
        const auto unexpected = [this](SorelProject&, int n, int width, int height, int flags) {
            calls.push_back({ QStringLiteral("unexpected"), n, flags });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0, 0, 0));
        };
        // Any other generator still returns a mask, but a black one noted as "unexpected", so a
        // wrong choice shows in calls instead of ending the run.
        t.projector2d = t.cut2d = t.camera3d = t.cameraPM = unexpected;
        return t;
    }
    // Must stay below calls: members are destroyed in reverse order, so the generators go before
    // the list they write to.
    BlendGenerators::Scope scope;
};

// Flags print in hex: flags 16 for projector 2 ends in "(2, 0x10)", and the -1 of the black-level
// calls shows as 0xffffffff.
inline void PrintTo(const OrvantaMasks::Call& c, std::ostream* os)
{
    *os << c.generator.toStdString() << '(' << c.projector << ", 0x" << std::hex << c.flags << std::dec
        << ')';
}

// The export project with recorded flat masks in place of the generators.
class OrvantaTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        masks = std::make_unique<OrvantaMasks>();
    }
    void TearDown() override
    {
        // Removed first, while the fixture they were installed over still stands.
        masks.reset();
        ExportTest::TearDown();
    }

    std::unique_ptr<OrvantaMasks> masks;
};
