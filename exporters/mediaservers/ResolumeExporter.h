#pragma once

#include "exporters/Exporter.h"

#include <QString>

#include <vector>

class MappingData;

// Patches the integrator's Resolume advanced-output file in place: every projector's slice gets its
// input and output rectangles and a Bezier warp grid; everything else in the file is kept. The file
// as loaded goes to "<name>.bak" before it is replaced.
class ResolumeExporter : public Exporter
{
    Q_OBJECT

public:
    // The slice a projector is listed under, and where its output rectangle starts.
    struct SliceInfo
    {
        QString name;
        int outputX = 0;
        int outputY = 0;
        bool operator==(const SliceInfo& other) const
        {
            return name == other.name && outputX == other.outputX && outputY == other.outputY;
        }
    };

    // The editor's range; level 4 already means 49 control points per direction.
    static constexpr int kMaxSubdivision = 4;

    ResolumeExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~ResolumeExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Resolume"); }
    QString getTypeName() const override { return QStringLiteral("Resolume"); }
    int supportedMappingModes() const override { return Mode2D | Mode3D | ModeProjectionMapping; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // A path with no file starts a new document; an existing file that does not load is left as it is
    // (warning, false). A projector without the input its slices need keeps what the file holds
    // (warning, false); a missing slice is reported in a box and the file is still saved (false).
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);
    int getSubdivisionX() const { return subdivisionX; }
    void setSubdivisionX(int value);
    int getSubdivisionY() const { return subdivisionY; }
    void setSubdivisionY(int value);
    int getSrcResX() const { return srcResX; }
    void setSrcResX(int value);
    int getSrcResY() const { return srcResY; }
    void setSrcResY(int value);
    std::vector<SliceInfo> getSliceInfos() const { return sliceInfos; }
    // Always announced, so that an editor is refilled after every edit of the table.
    void setSliceInfos(std::vector<SliceInfo> sliceInfos);
    void onProjectorCountChanged();

private:
    struct Patch;

    // Why projector i cannot be patched, or empty.
    QString missingInput(SorelProject& project, int index, const MappingData& data) const;
    // Patches the Slice element the settings are in.
    void patchSlice(qtXmlSettings& settings, const Patch& patch) const;

    QString exportPath;
    int subdivisionX = 4;
    int subdivisionY = 4;
    int srcResX = 0;
    int srcResY = 0;
    std::vector<SliceInfo> sliceInfos;
};
