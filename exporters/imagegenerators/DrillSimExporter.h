#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct ProjectorData;
struct ViewData;

// The DrillSim image generator's channels of a 3D project: per projector n "frustum_<n>.mss" in the
// export folder, "warpmap_<n>.wrp" (the unit square in two triangles per mesh cell, the warp in the
// texture coordinates) and "blending_<n>.bmp" in its sub-folder "Media"; then an optional post script.
class DrillSimExporter : public Exporter
{
    Q_OBJECT

public:
    DrillSimExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~DrillSimExporter() override;

    QString getDisplayName() const override { return QStringLiteral("DrillSim"); }
    QString getTypeName() const override { return QStringLiteral("DrillSim"); }
    int supportedMappingModes() const override { return Mode3D; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False, writing nothing and starting nothing, outside 3D mode. Every channel description comes
    // before the first mesh. A projector without warp function or with a mesh under 2 x 2 gets no
    // mesh; that, any file not written, and a post script that is not a file, cannot start or exits
    // other than with 0 are warned about and make the result false while the rest is done.
    bool run(SorelProject* project) override;

    // The channel description: resolution (with " 0 0" for a format of 1 or more), frustum, pose in
    // metres with the heading negated; three decimals with a point in every locale.
    static QByteArray channelDescription(const ProjectorData& record, const ViewData& view, int format);
    // The OBJ text of a columns x rows grid of points and their texture coordinates, row by row.
    static QByteArray warpMesh(const std::vector<amath::Avec2<double>>& grid,
        const std::vector<amath::Avec2<double>>& mapped, int columns, int rows);

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);
    QString getPostScriptPath() const { return postScriptPath; }
    void setPostScriptPath(QString newValue);

private:
    bool runPostScript();

    QString exportPath;
    QString postScriptPath;
    int exportFormat = 1; // set from the project file only
};
