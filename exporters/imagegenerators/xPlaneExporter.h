#pragma once

#include "exporters/Exporter.h"

#include <QString>

#include <cstdint>
#include <vector>

// Patches one of X-Plane's own preference profiles ("*.prf") in place: every chosen projector gets,
// under the monitor number its table entry gives, a 101 × 101 grid of warp offsets in projector pixels
// and its field of view and view offsets. Every other line of the profile stays: the settings sorted by
// key after the header line "I", then the lines that are no settings, in file order.
class xPlaneExporter : public Exporter
{
    Q_OBJECT

public:
    // Bound to the projector at the same position of the project's projector list.
    struct ChannelInfo
    {
        int32_t id = 0; // the X-Plane monitor number; free, need not be unique
        bool upload = true;
        bool operator==(const ChannelInfo& other) const { return id == other.id && upload == other.upload; }
        bool operator!=(const ChannelInfo& other) const { return !(*this == other); }
    };

    // Grid points per direction of the warp-offset keys.
    static constexpr int kGridPoints = 101;

    xPlaneExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~xPlaneExporter() override;

    QString getDisplayName() const override { return QStringLiteral("X-Plane"); }
    QString getTypeName() const override { return QStringLiteral("xPlane"); }
    int supportedMappingModes() const override { return Mode3D; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // Rewrites the profile the export path names; true when it was rewritten with every projector
    // of the project. Only an existing regular file named "*.prf" that holds UTF-8 text without NUL is
    // touched; any refusal (asymmetric frustum, a missing warp function of a projector to be written,
    // another file) leaves it byte for byte. Projectors without a table entry are left out (warning,
    // false, the others are written).
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);
    bool isWarpingEnabled() const { return warping; }
    void setWarping(bool value);
    bool isFrustumEnabled() const { return frustum; }
    void setFrustum(bool value);
    std::vector<ChannelInfo> getChannelInfos() const { return channelInfos; }
    // Always announced, so that an editor is refilled after every edit of the table.
    void setChannelInfos(std::vector<ChannelInfo> infos);
    // Not connected to the project: the table follows the projector count only when built, when read
    // and when this slot is called.
    void onProjectorCountChanged();

private:
    QString exportPath;
    bool warping = true;
    bool frustum = true;
    std::vector<ChannelInfo> channelInfos;
};
