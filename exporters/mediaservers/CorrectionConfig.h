#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <vector>

struct ProjectorData;

// The index "config.xml" of a correction package (root ovCorrection), as the orvantaSDK runtime or
// the Unity integration reads it: a header and one channel per projector in list order, the channel
// id its list position and the file names its projector number. UTF-8 without byte-order mark, tab
// indents, LF line ends; numbers never depend on the locale.
class CorrectionConfig
{
public:
    enum class Variant { OrvantaSDK, Unity };

    explicit CorrectionConfig(Variant variant_)
        : variant(variant_)
    {
    }

    Variant variant;
    // An exporter's mapping mode; a mode the variant does not name (the project factory's 0) is
    // written as the 3D mode.
    int mode = 0;
    bool shading = true; // orvantaSDK's primary shading set
    bool secondaryShading = false; // orvantaSDK only
    bool blackLevel = true; // Unity leaves it out in projection mapping
    bool directionalShading = false; // orvantaSDK, fourth mode only
    bool dynamicWarping = false; // Unity: the 3D mode indexed as the fourth
    // orvantaSDK only; exactly 0 takes the project's gamma.
    double inputGamma = 0.0;
    double outputGamma = 0.0;
    // Channel files the export could not write: no channel names them, so the runtime never loads
    // a missing or an older file in their place.
    QSet<QString> unwritten;

    QByteArray text(const std::vector<ProjectorData>& projectors, double projectGamma) const;
    // Through ExportFile (the old file stays on failure); false with a warning naming the file. The
    // folder is not created.
    bool write(const QString& path, const std::vector<ProjectorData>& projectors, double projectGamma) const;

    // A channel file a run did not write goes into `unwritten` by its name; false, for the run's
    // result. The warning is given where the reason is known; notWritten gives the one of a failed write.
    static bool leftOut(QSet<QString>& unwritten, const QString& path);
    static bool notWritten(QSet<QString>& unwritten, const QString& path);

private:
    // The channel files come as the fourth mode's surface (shape and target).
    bool surfaceFiles() const;
};
