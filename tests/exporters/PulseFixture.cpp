/*
 * Sets up three projectors with linear warps and replaceable masks, so that the warp and blend
 * data sent to a device can be predicted. SetUp fills the project's caches directly, then installs
 * white masks; a test may call useMasks() again for another pattern. The generators note each call
 * together with the gamma and black level the project had at that moment.
 */
#include "tests/exporters/PulseFixture.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

// Inverts x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5: the 2 x 2 part by its determinant, then
// the offset as minus that inverse times (m2, m5). The determinant must not be zero. For projector
// 5 it is 0.8 * 0.9 + 0.1 * 0.05 = 0.725, so the first coefficient becomes 0.9 / 0.725, about
// 1.241.
std::shared_ptr<LinearWarp> LinearWarp::inverse() const
{
    const double det = m[0] * m[4] - m[1] * m[3];
    const double a = m[4] / det, b = -m[1] / det, d = -m[3] / det, e = m[0] / det;
    return std::make_shared<LinearWarp>(a, b, -(a * m[2] + b * m[5]), d, e, -(d * m[2] + e * m[5]));
}

void PulseTest::SetUp()
{
    ProjectTest::SetUp();
    isolateSettings(parent);
    projectFolder = createProject(project);
    exportDir = QDir(projectFolder).filePath(QStringLiteral("export"));
    // The numbers have gaps, so a projector's number differs from its position: the third one
    // added is number 5.
    addProjector(0, 1920, 1080, "barco_pulse");
    addProjector(2, 1024, 768, "barco_pulse");
    addProjector(5, 1280, 800, "barco_pulse");
    ASSERT_EQ(project.projectors.size(), 3u);

    forwards[0] = std::make_shared<LinearWarp>(1, 0, 0, 0, 1, 0);
    forwards[2] = std::make_shared<LinearWarp>(1, 0, 0.01, 0, 1, 0);
    forwards[5] = std::make_shared<LinearWarp>(0.8, 0.1, 0.05, -0.05, 0.9, 0.1);
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    for (const auto& [num, f] : forwards) {
        const std::shared_ptr<LinearWarp> back = f->inverse();
        // Here the forward function runs from content to projector, the opposite of the direction
        // ExportTest calls forward.
        project.transformationsCamToProj[num] = f;
        project.transformationsImgToProj[num] = f;
        project.transformationsIdealToProj[num] = f;
        project.transformationsProjToCam[num] = back;
        project.transformationsProjToImg[num] = back;
        project.transformationsProjToIdeal[num] = back;
        CuttingData frame;
        frame.transform.setPos(0.5, 0.5);
        frame.width = 1.0f;
        frame.height = 1.0f;
        frame.autoGenerate = false;
        project.clipFrames[num] = frame;
    }
    // Comes after all the setup, so a modified project later on is the test's own doing.
    project.setModified(false);
    useMasks(constantMask(1.0f));
}

void PulseTest::TearDown()
{
    masks.reset();
    ProjectTest::TearDown();
}

void PulseTest::addProjector(int num, int width, int height, const std::string& type)
{
    ProjectorData projector;
    projector.num = num;
    // Channel and projector share one number, so the warp caches and clip frames can be keyed by
    // either.
    projector.channel = num;
    projector.name = "Projector " + std::to_string(num);
    projector.ip = "127.0.0.1";
    projector.res_x = width;
    projector.res_y = height;
    projector.dim_x = 30;
    projector.dim_y = 20;
    projector.type = type;
    PhysicalDeviceData device;
    device.projector = num;
    ViewData view;
    view.projector = num;
    project.addProjector(&projector, &device, &view);
}

void PulseTest::dropWarps(int num)
{
    // Only the entries go; the valid flags set in SetUp stay true.
    for (auto* cache : { &project.transformationsProjToImg, &project.transformationsProjToCam,
             &project.transformationsProjToIdeal, &project.transformationsImgToProj,
             &project.transformationsCamToProj, &project.transformationsIdealToProj })
        cache->erase(num);
}

void PulseTest::useMasks(std::function<float(int, int, int, int)> value, float black)
{
    // Kept in members because the generators read them through this at each call, not when the
    // table is built.
    maskValue = std::move(value);
    blackValue = black;
    const auto fill = [this](int width, int height) {
        // OpenCV takes rows first, so height comes before width; value gets x before y, and its
        // result fills all three channels.
        cv::Mat mask(height, width, CV_32FC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.at<cv::Vec3f>(y, x) = cv::Vec3f::all(maskValue(x, y, width, height));
        return mask;
    };
    BlendGenerators table;
    table.projector2d = [this, fill](SorelProject& p, int n, int w, int h, int flags) {
        // Gamma and black level are read now, so values the export changes only for the time of
        // the call are caught.
        calls.push_back({ '2', n, w, h, flags, p.getGamma(), p.getBlackLevel() });
        return fill(w, h);
    };
    table.projector3d = [this, fill](SorelProject& p, int n, int w, int h, int flags, bool) {
        calls.push_back({ '3', n, w, h, flags, p.getGamma(), p.getBlackLevel() });
        return fill(w, h);
    };
    table.blackLevel = [this](SorelProject& p, int n, bool, int w, int h, bool) {
        // This generator takes no flags, so 0 is noted.
        calls.push_back({ 'b', n, w, h, 0, p.getGamma(), p.getBlackLevel() });
        return cv::Mat(h, w, CV_32FC3, cv::Scalar::all(blackValue));
    };
    // The old masks end before the new ones are installed. Calls noted so far are kept.
    masks.reset();
    masks.emplace(table);
}
