#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <QString>

#include <vector>

// The base of the exporters whose media server imports each projector as a warped COLLADA mesh.
class ColladaExporter : public Exporter
{
    Q_OBJECT

public:
    // The export folder starts as the project folder's "export" sub-folder.
    ColladaExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~ColladaExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Collada"); }
    QString getTypeName() const override { return QStringLiteral("Collada"); }
    // A missing "exportPath" gives an empty folder.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    // One projector's nx x ny grid (row-major; positions in normalised projector coordinates, uvs
    // across the content) as a flat textured COLLADA 1.4 mesh in the z = 0 plane, centred and y up,
    // textured with "Images/blending_<projectorNumber>.png". False, with a warning naming the file,
    // when nx or ny is below 1, a list holds fewer than nx x ny points, or the file could not be
    // written (the old file then stays).
    static bool writeWarpingDAE(const QString& fileName, const std::vector<amath::Avec2<double>>& positions,
        const std::vector<amath::Avec2<double>>& uvs, int nx, int ny, int projectorNumber);

    const int numericId;
    QString exportPath;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& path) { change(exportPath, path); }
};
