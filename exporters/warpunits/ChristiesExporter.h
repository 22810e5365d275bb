#pragma once

#include "exporters/Exporter.h"

#include <QString>

#include <vector>

// Warp data of every projector in Christie Twist configuration files: new Twist 1.5.x files in the
// export folder, or patches of a Twist file the user chose (1.5.x warp; 1.6.x mesh and spherical
// blend frustum). Nothing goes over the network. Settings, editor and run on the GUI thread.
class ChristiesExporter : public Exporter
{
    Q_OBJECT

public:
    // One per projector, in the order of the project's records.
    struct WUInfo
    {
        int num = 0;
        QString ip = QStringLiteral("192.168.0.0");
        bool upload = true;
    };

    ChristiesExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~ChristiesExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Christie"); }
    QString getTypeName() const override { return QStringLiteral("Christie"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False, after trying everything else, when a file was not written, a projector could not be
    // sampled, or the Twist file to patch could not be read or saved (it then stays as it was).
    bool run(SorelProject* project) override;

    // The construction value of the template folder: "templates/Christie" below the working folder.
    static QString defaultTemplatePath();

    const int numericId;
    QString templatePath;
    QString exportPath;
    QString sourceTwistFile;
    int twistVersion = 1;
    bool warping = true;
    bool shading = false;
    bool bla = false;
    bool patch = true;
    bool upload = false;
    bool create = false;
    std::vector<WUInfo> warpUnitInfos;

public slots:
    QString getTemplatePath() const { return templatePath; }
    void setTemplatePath(QString value);
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    QString getSourceTwistFileName() const { return sourceTwistFile; }
    void setSourceTwistFileName(QString value);
    int getTwistVersion() const { return twistVersion; }
    void setTwistVersion(int value);
    bool isWarpingEnabled() const { return warping; }
    void enableWarping(bool value);
    bool isShadingEnabled() const { return shading; }
    void enableShading(bool value);
    bool isBLAEnabled() const { return bla; }
    void enableBLA(bool value);
    bool isPatchEnabled() const { return patch; }
    void enablePatch(bool value);
    bool isUploadEnabled() const { return upload; }
    void enableUpload(bool value);
    bool isCreateEnabled() const { return create; }
    void enableCreate(bool value);
    std::vector<WUInfo>* getWarpUnitInfos() { return &warpUnitInfos; }
    void onProjectorCountChanged();

private:
    bool createTwistFiles(SorelProject* project);
    bool patchTwistFile(SorelProject* project, int mappingMode);
};
