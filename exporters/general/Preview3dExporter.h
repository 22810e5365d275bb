#pragma once

#include "core/database/ProjectorData.h"
#include "exporters/Exporter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

class OscMultiProjector;
class OscSingleProjector;
class ProjectorPreview;
class RemoteProjector;

// Shows the calibration on the projectors themselves: writes warp maps, blend and black-level images
// (and for projection mapping the screens as meshes) into the folder an HTTP server outside this
// system publishes, and has every render client download and use them. The server URL may carry a
// login; the project file keeps it without the password, which the credential store holds (kind
// "previewServer"), and printed URLs show "***". GUI thread only; run() blocks it.
class Preview3dExporter : public Exporter
{
    Q_OBJECT

public:
    Preview3dExporter(QObject* parent, SorelProject* project, int mode);
    ~Preview3dExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False at once in 2D mode, and when the user does not accept the result.
    bool run(SorelProject* project) override;
    // The current black-level image on every projector's blending layer, the black-level layer off.
    bool previewTweakableBLC(SorelProject* project);

    // Every wait of run, previewTweakableBLC and the preview they drive (milliseconds).
    std::function<void(int)> sleep;

    QString sourceImageName;
    QString targetDirectoryName;
    QString serverUrl; // with the password, as the clients need it
    bool blending = true;
    bool exportBLC = false;
    bool clipping = true;
    bool ramps = true;
    bool tweakWhite = true;
    int quality = 0;
    ProjectorPreview* preview = nullptr;

public slots:
    QString getSourceImageName() const { return sourceImageName; }
    void setSourceImageName(QString newValue);
    QString getTargetDirectoryName(bool fillDefault = true) const;
    void setTargetDirectoryName(QString newValue);
    QString getTargetDiretoryDefault() const;
    QString getServerUrl(bool fillDefault = true) const;
    void setServerUrl(QString newValue);
    QString getServerUrlDefault() const;
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isBLCEnabled() const { return exportBLC; }
    void setExportBLC(bool exportBLC);
    bool isClippingEnabled() const { return clipping; }
    void setClipping(bool value);
    bool isRampsEnabled() const { return ramps; }
    void setRampsEnabled(bool value);
    bool isTweakWhiteEnabled() const { return tweakWhite; }
    void setTweakWhiteEnabled(bool value);
    int getQuality() const { return quality; }
    void setQuality(int value);

private:
    // How one projector's render client is reached: through its single- or multi-window output, or
    // by messages of our own to the record's address (any other type).
    enum class Way { Skip, Single, Multi, Direct };
    struct Target
    {
        ProjectorData record;
        std::shared_ptr<RemoteProjector> output;
        Way way = Way::Skip;
        OscSingleProjector* single = nullptr;
        OscMultiProjector* multi = nullptr;
    };
    enum class Layer { Warp, Blend, BlackLevel, TweakBlend };

    std::vector<Target> targets(SorelProject* project) const;
    // Sends one projector the file(s) of a layer: one name, or one per window of a multi output.
    void sendLayer(const Target& target, Layer layer, const std::string& urlBase,
        const std::vector<std::string>& names, float gamma);
    void sendDirect(
        const Target& target, Layer layer, const std::string& urlBase, const std::string& name, float gamma);
    // Saves the mask as name + ".png" into the folder, and for a multi output every window's part as
    // name + "_k.png"; the names the clients fetch, empty when nothing can be sent.
    std::vector<std::string> writeLayerImages(
        const Target& target, const cv::Mat& mask, const QString& name, int kind, float scale);
    void writeWarpMaps(
        SorelProject* project, const Target& target, bool projectionMapping, const std::string& urlBase);
    void sendScene(SorelProject* project, const std::vector<Target>& all, bool projectionMapping,
        const std::string& urlBase);
    // Copies the source image into the folder as "texture.<suffix>"; the name, or empty without one.
    QString copyTexture();
    void wait(int milliseconds);
};
