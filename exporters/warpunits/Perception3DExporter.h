#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/general/GenericExporter.h"

#include <QString>

#include <vector>

struct ProjectorData;

// "warpmap3DP_<number>.csv" grids for 3D Perception warp processors and, with blending on, 16-bit grey
// blend masks with a gamma of 2.2 applied, every projector into the export folder. Keeps the general
// exporter's settings and adds the full-mesh switch.
class Perception3DExporter : public GenericExporter
{
    Q_OBJECT

public:
    Perception3DExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~Perception3DExporter() override;

    QString getDisplayName() const override { return QStringLiteral("3D-Perception"); }
    QString getTypeName() const override { return QStringLiteral("3DPerception"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False, after every projector was tried, when a projector had no warp function or a grid below
    // 2 × 2 (its file is skipped with a warning), or a file could not be written.
    bool run(SorelProject* project) override;

    // One line "x,y,u,v" per index, six decimals, no header; false when the lists differ in length or
    // the file cannot be written.
    static bool writeWarpmap3DP(const QString& path, const std::vector<amath::Avec2<double>>& first,
        const std::vector<amath::Avec2<double>>& second);
    // The mask value as the file stores it: v^2.2 × 65535, rounded and saturated.
    static unsigned short blendValue(float v);

    const int numericId;
    int useFullMesh = 0; // 1: the full mesh seen from the view camera

private:
    // The grid and its image of one projector by the settings; false, with a warning, when the
    // projector's case has no warp function.
    bool sampleGrid(SorelProject& project, const ProjectorData& projector,
        std::vector<amath::Avec2<double>>& first, std::vector<amath::Avec2<double>>& second);
};
