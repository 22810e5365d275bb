#pragma once

#include "exporters/Exporter.h"

#include <QString>

#include <map>
#include <set>
#include <utility>

// Printed optical blend masks ("Zorbel"): per projector of a 3D project a mask on a 300 dpi raster
// covering the area between the fiducial marks, grown by the lens blur measured in the capture's
// ellipse files and corrected against the neighbours, then a print image padded to the paper and a
// halftoned SVG print with the projector's name and punching marks.
class OpticalBlendsExporter : public Exporter
{
    Q_OBJECT

public:
    // Fiducial distances a run accepts, mm: below the lower one the print positions divide by almost
    // nothing, above the upper one a single raster takes gigabytes.
    static constexpr double kMinimumFiducialDistance = 1.0;
    static constexpr double kMaximumFiducialDistance = 1000.0;
    // Every raster of the export: 300 dots per inch.
    static constexpr double kPrintDpi = 300.0;
    static constexpr double kPixelsPerMm = 300.0 / 25.4;

    OpticalBlendsExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~OpticalBlendsExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Zorbel"); }
    QString getTypeName() const override { return QStringLiteral("Zorbel"); }
    int supportedMappingModes() const override { return Mode3D; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // The masks of all projectors, then the print files of each. False, with a box, when an ellipse
    // file is missing or malformed (nothing written); false without a message outside 3D mode or when
    // the fadeout question is cancelled; false with a warning for fiducial distances outside
    // kMinimumFiducialDistance..kMaximumFiducialDistance (nothing written). A file that could not be
    // written makes the result false while the rest is exported; a projector whose mask was not
    // written gets no print files, so an older mask in the folder is never printed. The project's
    // blend gamma is 1 while the blends are computed and is put back afterwards, also when a
    // generator throws.
    bool run(SorelProject* project) override;
    // Print image and SVG of every projector from the mask files in the export folder; afterwards the
    // lines per millimetre hold the ruling the halftoning used. False when a mask could not be read
    // (that projector skipped) or a print file could not be written.
    bool finishOpticalBlends();

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    bool isPrintFiducialMarks() const { return printFiducialMarks; }
    void setPrintFiducialMarks(bool value);
    double getFiducialMarksDX() const { return fiducialDX; }
    void setFiducialMarksDX(double value);
    double getFiducialMarksDY() const { return fiducialDY; }
    void setFiducialMarksDY(double value);
    double getPrintWidth() const { return printWidth; }
    void setPrintWidth(double value);
    double getPrintHeight() const { return printHeight; }
    void setPrintHeight(double value);
    bool isBrightnessAdjustEnabled() const { return brightnessAdjust; }
    void setBrightnessAdjust(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClipping(bool value);
    float getRandomizeHalfetoneingValue() const { return randomizeHalftone; }
    void setRandomizeHalfetoneingValue(float value);
    void setLinesPerMillimeter(double value);
    double getLinesPerMillimeter() const { return linesPerMm; }
    QString getcurrentPaperFormat() const { return currentPaperFormat; }
    void setCurrentPaperFormat(QString name);

private:
    using Size = std::pair<double, double>; // width, height in mm
    // The table entry of a name, a 0 x 0 entry added for a name not in the table.
    Size& paperFormat(const QString& name);
    // Only the projectors in `printable` (all when null) get print files.
    bool finish(const std::set<int>* printable);

    QString exportPath;
    double printWidth = 297;
    double printHeight = 210;
    QString currentPaperFormat = QStringLiteral("DIN A4");
    std::map<QString, Size> paperFormats;
    bool printFiducialMarks = true;
    double fiducialDX = 269;
    double fiducialDY = 170;
    bool clipping = false;
    bool brightnessAdjust = false;
    float randomizeHalftone = 0.0f;
    double linesPerMm = 1.47;
};
