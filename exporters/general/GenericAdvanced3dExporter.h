#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "exporters/Exporter.h"

#include <QString>

#include <vector>

struct ViewData;

// Hands a 3D set-up to other software: per projector the screen shape it covers (CSV grid or OBJ),
// blend and black-level masks and the target rectangle its frustum cuts out. Its writers are shared
// by the other exporters; they return false, writing nothing, for lists shorter than their grid.
class GenericAdvanced3dExporter : public Exporter
{
    Q_OBJECT

public:
    GenericAdvanced3dExporter(QObject* parent, SorelProject* project, int mode);
    ~GenericAdvanced3dExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    // Header "x;y;z;u;v;column;row", one line per grid entry, rows outer; 4 decimals.
    static bool writeShapeCSV(const QString& path, const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec2<double>>& uvs, int columns, int rows);
    // The same with normal, tangent and bitangent per entry.
    static bool writeShapeCSV(const QString& path, const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec2<double>>& uvs, const std::vector<amath::Avec3<double>>& normals,
        const std::vector<amath::Avec3<double>>& tangents,
        const std::vector<amath::Avec3<double>>& bitangents, int columns, int rows);
    // Vertices written as s · (r0 · p, r1 · p, r2 · p), uvs optionally flipped; two triangles per cell.
    static bool writeShapeOBJ(const QString& path, const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec2<double>>& uvs, int columns, int rows, amath::Avec3<double> r0,
        amath::Avec3<double> r1, amath::Avec3<double> r2, double s, bool flipU, bool flipV);
    // Indexed triangles, three 0-based indices each, faces as a/a.
    static bool writeShapeOBJ(const QString& path, const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec2<double>>& uvs, const std::vector<long>& indices,
        amath::Avec3<double> r0, amath::Avec3<double> r1, amath::Avec3<double> r2, double s, bool flipU,
        bool flipV);
    // With "vn" lines (rows applied, no scale); the face form follows which lists match the vertices.
    static bool writeShapeOBJ(const QString& path, const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec3<double>>& normals, const std::vector<amath::Avec2<double>>& uvs,
        const std::vector<long>& indices, amath::Avec3<double> r0, amath::Avec3<double> r1,
        amath::Avec3<double> r2, double s, bool flipU, bool flipV);
    // The rectangle a view's frustum cuts out at a distance along its axis (millimetres), grown by
    // overscan; oriented as the view (heading, pitch, roll in degrees), so it lies perpendicular to
    // the axis. A distance of 0.0001 or less takes the view's own target plane.
    struct TargetRectangle
    {
        amath::Avec3<double> centre;
        amath::Avec3<double> orientation;
        amath::Avec2<double> size;
    };
    static TargetRectangle targetRectangle(const ViewData& view, double distance, double overscan);
    // The rectangle in the local x-z plane of the frame at centre turned by heading, pitch, bank.
    static bool writeTargetRectangleCSV(const QString& path, amath::Avec3<double> centre,
        amath::Avec3<double> orientation, amath::Avec2<double> size);

public slots:
    QString getExportPath() const { return exportPath; }
    QString exportLocation() const override { return exportPath; }
    void setExportPath(QString value);
    bool isShapeEnabled() const { return shapeEnabled; }
    void setShapeEnabled(bool value);
    int getShapeType() const { return shapeType; }
    void setShapeType(int value);
    bool isShadingEnabled() const { return shadingEnabled; }
    void setShadingEnabled(bool value);
    int getShadingType() const { return shadingType; }
    void setShadingType(int value);
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value);
    bool isTargetRectEnabled() const { return targetRectEnabled; }
    void setTargetRectEnabled(bool value);
    double getDistance() const { return distance; }
    void setDistance(double value);
    double getOverscan() const { return overscan; }
    void setOverscan(double value);

private:
    QString exportPath;
    bool shapeEnabled = true;
    int shapeType = 0; // 0 CSV, any other OBJ
    bool shadingEnabled = true;
    int shadingType = 1;
    bool blackLevelAdjust = true;
    bool targetRectEnabled = true;
    double distance = 0.0; // millimetres; 0 keeps every view's own target plane
    double overscan = 1.05;
};
