#pragma once

#include "exporters/Exporter.h"

#include <QByteArray>
#include <QString>

// The settings of the exporters that write "sol7config" warp profiles for desktop-warping runtimes
// on image generators (IGs), their storage in the project file and the pieces of the profile every
// such exporter shares. Not created on its own.
class Sol7Exporter : public Exporter
{
    Q_OBJECT

public:
    static constexpr int kMaxCells = 32; // columns and rows per IG

    Sol7Exporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~Sol7Exporter() override;

    QString getDisplayName() const override { return QStringLiteral("Sol7"); }
    QString getTypeName() const override { return QStringLiteral("Sol7"); }
    int supportedMappingModes() const override { return Mode2D | Mode3D; }
    // Columns and rows outside 1 to kMaxCells fall back to 1 with a warning.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    // The four opening lines of a profile and its two closing ones.
    static QByteArray head();
    static void writeTail(QByteArray& profile);

    const int numericId;

public slots:
    QString getTargetDirectoryName() const { return targetDirectoryName; }
    void setTargetDirectoryName(QString value);
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isBLCEnabled() const { return blc; }
    void setBLC(bool value);
    // 0 "None", 1 "EdgeBlend", 2 "BlendMap".
    int getBlendingType() const { return blendingType; }
    void setBlendingType(int value);
    // 0 one IG spanning all projectors, 1 one IG per projector, 2 IGs of columns x rows displays.
    int getIGMode() const { return igMode; }
    void setIGMode(int value);
    int getColumns() const { return columns; }
    void setColumns(int value);
    int getRows() const { return rows; }
    void setRows(int value);
    bool isUseSeparateDisplays() const { return separateDisplays; }
    void setUseSeparateDisplays(bool value);

protected:
    QString targetDirectoryName;
    bool blending = true;
    bool blc = false;
    int blendingType = 1;
    int igMode = 0;
    int columns = 1;
    int rows = 1;
    bool separateDisplays = false;
};
