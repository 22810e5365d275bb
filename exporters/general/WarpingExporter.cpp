#include "exporters/general/WarpingExporter.h"

#include "core/blending/ImageWarp.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Mapping.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ServerUrl.h"
#include "exporters/general/updateSetting.h"
#include "exporters/general/widgets/WarpingExportEditor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>

#include <stdexcept>

WarpingExporter::WarpingExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
{
}

WarpingExporter::~WarpingExporter() = default;

QString WarpingExporter::getDisplayName() const
{
    return QStringLiteral("Preview");
}

QString WarpingExporter::getTypeName() const
{
    return QStringLiteral("Preview");
}

int WarpingExporter::supportedMappingModes() const
{
    return Mode2D;
}

void WarpingExporter::readFromXML(qtXmlSettings& settings)
{
    sourceImageName = settings.getValue(QStringLiteral("source_image_name"), QString());
    targetDirectoryName = settings.getValue(QStringLiteral("target_directory_name"), QString());
    blending = settings.getValue(QStringLiteral("blending"), 0) != 0;
    clipping = settings.getValue(QStringLiteral("clipping"), 0) != 0;
    uploadEnabled = settings.getValue(QStringLiteral("upload_enabled"), 0) != 0;
    applyPreviousBlending = settings.getValue(QStringLiteral("apply_previous_blending"), 0) != 0;
    serverUrl = ServerUrl::restored(settings.getValue(QStringLiteral("server_url"), QString()),
        ServerUrl::credentialKey(project, metaObject()->className()));
}

void WarpingExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("source_image_name"), sourceImageName);
    settings.writeTag(QStringLiteral("target_directory_name"), targetDirectoryName);
    settings.setValue(QStringLiteral("blending"), blending);
    settings.setValue(QStringLiteral("clipping"), clipping);
    settings.setValue(QStringLiteral("upload_enabled"), uploadEnabled);
    settings.writeTag(QStringLiteral("server_url"),
        ServerUrl::stored(serverUrl, ServerUrl::credentialKey(project, metaObject()->className())));
    settings.setValue(QStringLiteral("apply_previous_blending"), applyPreviousBlending);
}

QWidget* WarpingExporter::getControlWidget()
{
    if (mode != Mode2D)
        return refusalLabel(tr("3D mode not supported."));
    return new WarpingExportEditor(this, nullptr);
}

void WarpingExporter::setSourceImageName(QString value)
{
    updateSetting(*this, sourceImageName, value);
}

void WarpingExporter::setTargetDirectoryName(QString value)
{
    updateSetting(*this, targetDirectoryName, value);
}

void WarpingExporter::setServerUrl(QString value)
{
    updateSetting(*this, serverUrl, value);
}

void WarpingExporter::setBlending(bool value)
{
    updateSetting(*this, blending, value);
}

void WarpingExporter::setClipping(bool value)
{
    updateSetting(*this, clipping, value);
}

void WarpingExporter::setUploadEnabled(bool value)
{
    updateSetting(*this, uploadEnabled, value);
}

void WarpingExporter::setApplyPreviousBlending(bool value)
{
    updateSetting(*this, applyPreviousBlending, value);
}

QString WarpingExporter::getTargetDiretoryDefault() const
{
    return QDir::current().absoluteFilePath(QStringLiteral("etc/docroot"));
}

QString WarpingExporter::getTargetDirectoryName(bool fillDefault) const
{
    return targetDirectoryName.isEmpty() && fillDefault ? getTargetDiretoryDefault() : targetDirectoryName;
}

QString WarpingExporter::getServerUrlDefault() const
{
    return QStringLiteral("http://") + QString::fromStdString(getLocalIP()) + QStringLiteral(":8080");
}

QString WarpingExporter::getServerUrl(bool fillDefault) const
{
    return serverUrl.isEmpty() && fillDefault ? getServerUrlDefault() : serverUrl;
}

void WarpingExporter::serviceEvents() const
{
    // User input waits: a click on the window could otherwise start another run or edit the project.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::vector<WarpingExporter::Target> WarpingExporter::collectTargets(SorelProject& project)
{
    std::vector<Target> targets;
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors)) {
        Target target;
        target.number = record.num;
        target.width = record.res_x;
        target.height = record.res_y;
        for (HvlChannel* channel : project.channels)
            if (channel && channel->getNumber() == record.num) {
                target.output = channel->getRemoteProjector();
                break;
            }
        if (!target.output)
            continue;
        if (project.getTransformationProjToImg(record.num)) {
            const auto found = project.transformationsProjToImg.find(record.num);
            if (found != project.transformationsProjToImg.end())
                target.warp = found->second;
        }
        const int index = project.mappingIndexOf(record.num);
        if (index >= 0 && index < int(project.mappings.size()) && project.mappings[size_t(index)])
            target.wrap = project.mappings[size_t(index)]->wrapU || project.mappings[size_t(index)]->wrapV;
        targets.push_back(std::move(target));
    }
    return targets;
}

void WarpingExporter::send(const std::vector<Target>& targets, const std::map<int, QImage>& pictures) const
{
    for (const Target& target : targets) {
        serviceEvents();
        try {
            target.output->sendImage(QImage(pictures.at(target.number)));
        } catch (const std::exception& e) {
            sorel::writeStandardOutput(QString::fromLocal8Bit(e.what()));
        }
    }
}

void WarpingExporter::clear(const std::vector<Target>& targets) const
{
    for (const Target& target : targets) {
        serviceEvents();
        try {
            target.output->clear(0, 0, 0);
        } catch (const std::exception& e) {
            sorel::writeStandardOutput(QString::fromLocal8Bit(e.what()));
        }
    }
}

void WarpingExporter::sendImages(SorelProject& project_, std::map<int, QImage> pictures)
{
    send(collectTargets(project_), pictures);
}

void WarpingExporter::clearScene(SorelProject& project_)
{
    clear(collectTargets(project_));
}

bool WarpingExporter::run(SorelProject* project_)
{
    if (mode != Mode2D)
        return false;
    if (!project_) {
        qCWarning(lcExporters) << "Preview without a project";
        return false;
    }
    if (running) {
        qCWarning(lcExporters) << "Preview: a preview is already running";
        return false;
    }
    running = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset { running };

    SorelProject& p = *project_;
    const std::vector<Target> targets = collectTargets(p);
    serviceEvents();
    const QImage source = sourceImageName.isEmpty() ? QImage() : QImage(sourceImageName);
    if (source.isNull()) {
        // Sending nothing would leave every output showing whatever picture it held before.
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Preview: source picture \"%1\" could not be loaded; no output changed")
                   .arg(sourceImageName);
        return false;
    }

    std::map<int, QImage> pictures;
    for (const Target& target : targets) {
        serviceEvents();
        if (!target.warp) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Preview: projector %1 has no warp function; skipped").arg(target.number);
            continue;
        }
        QImage picture = Blending::warpImage(
            target.warp.get(), source, target.width, target.height, 2, target.wrap ? 4 : 1)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        serviceEvents();
        if (blending) {
            const cv::Mat mask = ShadingGeneratorCV::generateBlendingProjector2d(
                p, target.number, target.width, target.height, clipping ? 0xFFFF : 0xFFFD);
            const QImage maskImage = ShadingGeneratorCV::convertToQImage(mask, 0, false);
            serviceEvents();
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.drawImage(0, 0, maskImage);
        }
        serviceEvents();
        pictures[target.number] = picture;
    }
    serviceEvents();
    serviceEvents();
    send(targets, pictures);
    serviceEvents();
    clear(targets);
    for (const Target& target : targets) {
        serviceEvents();
        try {
            target.output->switchMode(0);
            target.output->drawImage(1);
        } catch (const std::runtime_error&) {
        }
    }
    serviceEvents();
    return true;
}
