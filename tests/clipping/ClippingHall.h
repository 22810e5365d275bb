#pragma once

#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/SorelProject.h"
#include "core/project/SorelProjectBase.h"
#include "tests/common/MeasuredPairs.h"

#include <QApplication>
#include <QDir>
#include <QString>
#include <opencv2/core.hpp>

#include <memory>

constexpr int kHallWidth = 1920;
constexpr int kHallHeight = 1080;
constexpr int kMaskW = 192;
constexpr int kMaskH = 108;

// One projector over the whole default plane: texture (u, v) = (x / kHallWidth, y / kHallHeight), an
// affine mapping, so mask pixel (c, r) samples shape space ((c + 0.5) / kMaskW, (r + 0.5) / kMaskH) * 1000.
inline std::unique_ptr<SorelProject> makeProject(const QString& parent, const QString& name)
{
    if (!SorelProjectBase::createProjectPathStruct(parent, name))
        return nullptr;
    auto project = std::make_unique<SorelProject>();
    if (!project->create(QDir(parent).filePath(name), name))
        return nullptr;
    project->autoUniformity = false;
    project->addChannel(kHallWidth, kHallHeight);
    storeMeasuredPairs(
        *project->database, 0, pixelLattice(kHallWidth, kHallHeight, 13, 9), [](double x, double y) {
            return amath::Avec3<double>(
                x / kHallWidth * 2000 - 1000, 1000, (1 - y / kHallHeight) * 2000 - 1000);
        });
    return project;
}

// The projector's blend mask at kMaskW x kMaskH with the given shading flags.
inline cv::Mat maskOf(SorelProject& project, int flags)
{
    return ShadingGeneratorCV::generateBlendingProjector2d(project, 0, kMaskW, kMaskH, flags);
}

// Lets the scenes report their changes, which they do from the event loop.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}
