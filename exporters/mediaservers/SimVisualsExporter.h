#pragma once

#include "exporters/mediaservers/Sol7Exporter.h"

#include <opencv2/core.hpp>

#include <map>

struct ProjectorData;

// SimVisuals warp profiles: one "default_<first>-<last>.simv" per IG in the target folder with a map
// (desktop place, gamma, black level, soft-edge widths, warp grid) per projector and, for the
// blending type "BlendMap", a blend image per projector in a folder named after the profile.
class SimVisualsExporter : public Sol7Exporter
{
    Q_OBJECT

public:
    static constexpr int kMaxGrid = 13; // warp control points per direction
    static constexpr int kProfileSamples = 1000; // samples of the soft-edge profiles

    SimVisualsExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~SimVisualsExporter() override;

    QString getDisplayName() const override { return QStringLiteral("SimVisuals"); }
    QString getTypeName() const override { return QStringLiteral("SimVisuals"); }
    QWidget* getControlWidget() override;
    // Each profile is written whole or not at all. A projector without warp function or with a mesh
    // under 2 x 2 gets no map; a profile or blend image that cannot be written, or such a projector,
    // makes the result false after the other projectors were exported. Columns or rows outside 1 to
    // kMaxCells in IG mode 2 write nothing; a blend folder that cannot be made stops the run at once
    // (after a warning box), the open profile unwritten. Both false.
    bool run(SorelProject* project) override;

private:
    struct Edges
    {
        float left = 0, right = 0, top = 0, bottom = 0;
    };
    Edges measureEdges(SorelProject& project, int num) const;
    // The linear black-level masks by projector number, scaled so that the largest lift of the
    // project is 1: the advanced method ignores the black-level setting that does this for the simple one.
    std::map<int, cv::Mat> advancedLevels(SorelProject& project) const;
    // False when the folder could not be made; a blend image not written clears written. levels, when
    // given, holds the projector's black-level mask.
    bool writeBlendMap(SorelProject& project, const ProjectorData& record, const QString& profilePath,
        const std::map<int, cv::Mat>* levels, bool& written) const;
};
