#pragma once

#include "exporters/Exporter.h"

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class RemoteProjector;

namespace math {
class Interpolation;
}

// The 2D live preview: one source picture warped through every projector's own projector-to-image
// function, optionally times its blend mask, handed to the projector outputs. Writes no files. While
// it runs it services pending events (user input excluded) so the busy dialog keeps painting; what it
// works on is copied at the start, so a project changed meanwhile does not pull records or outputs
// from under it. A run started from inside a run returns false.
class WarpingExporter : public Exporter
{
    Q_OBJECT

public:
    WarpingExporter(QObject* parent, SorelProject* project, int mode);
    ~WarpingExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    // "server_url" is stored without its password; the password is kept in the credential store
    // (kind "previewServer") under the project file and put back on reading.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False outside the 2D mode, inside another run, and when the source picture is missing or does
    // not load (warned; no output is touched).
    bool run(SorelProject* project) override;

    // One output per projector record that has a channel with an output; warp and wrap looked up now.
    struct Target
    {
        int number = -1;
        int width = 0;
        int height = 0;
        bool wrap = false;
        std::shared_ptr<RemoteProjector> output;
        std::shared_ptr<const math::Interpolation> warp; // null: the projector is skipped
    };
    static std::vector<Target> collectTargets(SorelProject& project);

public slots:
    QString getSourceImageName() const { return sourceImageName; }
    void setSourceImageName(QString value);
    QString getTargetDirectoryName(bool fillDefault = true) const;
    void setTargetDirectoryName(QString value);
    QString getTargetDiretoryDefault() const;
    QString getServerUrl(bool fillDefault = true) const;
    void setServerUrl(QString value);
    QString getServerUrlDefault() const;
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClipping(bool value);
    bool isUploadEnabled() const { return uploadEnabled; }
    void setUploadEnabled(bool value);
    bool isApplyPreviousBlendingEnabled() const { return applyPreviousBlending; }
    void setApplyPreviousBlending(bool value);
    void sendImages(SorelProject& project, std::map<int, QImage> pictures);
    void clearScene(SorelProject& project);

private:
    void serviceEvents() const;
    void send(const std::vector<Target>& targets, const std::map<int, QImage>& pictures) const;
    void clear(const std::vector<Target>& targets) const;

    QString sourceImageName;
    QString targetDirectoryName;
    QString serverUrl;
    bool blending = true;
    bool clipping = true;
    bool uploadEnabled = true;
    bool applyPreviousBlending = false;
    bool running = false;
};
