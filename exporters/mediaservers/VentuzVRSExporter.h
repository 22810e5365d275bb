#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct ProjectorData;

// Patches a Ventuz render setup (machine setup) file in place: every projector's output, found or
// created by its system id, gets a warp layer holding a refined warp grid of the projector. Writes no
// other file. Mode 1 samples each projector's cutting rectangle, every other mode its camera view.
class VentuzVRSExporter : public Exporter
{
    Q_OBJECT

public:
    VentuzVRSExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~VentuzVRSExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Ventuz VRS"); }
    QString getTypeName() const override { return QStringLiteral("VentuzVRS"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False when the user declines the rotation question, no file is set, an existing file cannot be
    // read as XML (it is left byte for byte as it was), a projector has no grid to sample (its layer
    // is left out, the others are written) or the file cannot be saved (the old one stays).
    bool run(SorelProject* project) override;

    // The output a projector's layer goes to: its own entry when set, else "1.1." and number + 1.
    QString systemId(int number) const;

    // The little-endian point list of a layer: "Poin", 1, the count, then one 45-byte record per grid
    // point (position times resolution, grid coordinate). Empty when columns or rows < 1 or a list
    // holds fewer than columns × rows points.
    static QByteArray pointList(const std::vector<amath::Avec2<double>>& positions,
        const std::vector<amath::Avec2<double>>& uvs, int columns, int rows, int resX, int resY);

    const int numericId;
    QString vrsFileName;
    // Entry n is the system id of projector number n; empty means the default.
    QStringList outputInfos;

public slots:
    QString getVRSFileName() const { return vrsFileName; }
    void setVRSFileName(QString value);
    const QStringList& getOutputInfos() const { return outputInfos; }
    void setOutputInfos(QStringList value);
    // Keeps one entry per projector number up to the largest: (largest number + 1) entries.
    void onProjectorCountChanged();

private:
    // The projector's grid (positions in normalised projector coordinates, uvs over the unit square);
    // false, with one warning, when there is nothing to sample.
    bool sampleGrid(SorelProject* project, const ProjectorData& record,
        std::vector<amath::Avec2<double>>& positions, std::vector<amath::Avec2<double>>& uvs, int& columns,
        int& rows) const;
};
