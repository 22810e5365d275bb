#pragma once

#include "exporters/general/GenericExporter.h"

struct ViewData;

// The OSC Even image generator's files per projector n of a 3D project: "P<n>/maps/combined.dds"
// (warp and blend per pixel) and "P<n>/config/cameraParameters.xml" (view orientation and frustum as
// scale and shift of a perspective camera), below the export path. Keeps the Generic exporter's
// settings, of which the run reads only the export path.
class OSCEvenExporter : public GenericExporter
{
    Q_OBJECT

public:
    OSCEvenExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~OSCEvenExporter() override;

    QString getDisplayName() const override { return QStringLiteral("OSC Even"); }
    QString getTypeName() const override { return QStringLiteral("OSCEven"); }
    int supportedMappingModes() const override { return Mode3D; }
    QWidget* getControlWidget() override;
    // False, writing nothing, outside 3D mode. A folder that cannot be made stops the run with false;
    // a projector without warp function or pixels, or a file not written, is warned about and makes
    // the result false while the other files are written. True for a project without projectors.
    bool run(SorelProject* project) override;

    // The camera parameter file of one view: angles in radians, the heading's sign inverted, the
    // frustum as scale and shift; seven decimals with a point in every locale.
    static QByteArray cameraParameters(const ViewData& view);

    const int numericId;
};
