#include "SorelProject.h"

#include "core/blending/LuminanceGrid.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/blending/UniformityCorrection.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/FrustumGenerator.h"
#include "core/geometry/FrustumGenerator3D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/InterpolationFactory.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ModifierStack.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "exporters/Exporter.h"
#include "exporters/ExporterFactory.h"

#include <QSignalBlocker>

#include <algorithm>

namespace {

const char* const kUseNames[] = { "general", "2d", "3d", "fullMesh", "PM", "fillTarvik" };
constexpr int kUseCount = int(sizeof(kUseNames) / sizeof(kUseNames[0]));

bool readBool(const qtXmlSettings& settings, const char* key, bool defaultValue)
{
    return settings.getValue(QLatin1String(key), defaultValue ? 1 : 0) != 0;
}

float readFloat(const qtXmlSettings& settings, const char* key, float defaultValue)
{
    return float(settings.getValue(QLatin1String(key), double(defaultValue)));
}

// Empties the list element and appends one child per item: the writer gets the child's index and
// writes inside it.
template <typename Write>
void writeList(qtXmlSettings& settings, const QString& list, const QString& child, int count, Write write)
{
    const auto listScope = settings.enterGroup(list);
    settings.clear();
    for (int i = 0; i < count; ++i) {
        settings.writeTag(child, QString(), -1);
        QDomElement element = settings.getElementForAttribute(child, i);
        const auto item = settings.enter(child, i);
        write(i, element);
    }
}

// Calls read for every child of an existing list element; false when the list element is missing.
template <typename Read>
bool readList(qtXmlSettings& settings, const QString& list, const QString& child, Read read)
{
    const auto listScope = settings.enter(list);
    if (!listScope)
        return false;
    const int count = settings.getNumTags(child);
    for (int i = 0; i < count; ++i) {
        const QDomElement element = settings.getElementForAttribute(child, i);
        if (const auto item = settings.enter(child, i))
            read(i, element);
    }
    return true;
}

amath::Ctransform2D defaultFrameTransform()
{
    amath::Ctransform2D transform;
    transform.setPos(0, 0);
    transform.setPivot(0, 0);
    transform.setScale(1, 1);
    transform.setRot(0);
    return transform;
}

// A record's settings refresh the views; an edit of its clip shapes only marks the project modified.
void follow(SorelProject* project, ShadingInfo* shading)
{
    QObject::connect(shading, &ShadingInfo::settingsChanged, project, &SorelProject::onShadingInfosChanged);
    QObject::connect(shading, &ShadingInfo::clipDataEdited, project, &SorelProject::onClipDataEdited);
}

void follow(SorelProject* project, ProjectorInfo* info)
{
    QObject::connect(info, &ProjectorInfo::settingsChanged, project, &SorelProject::onProjectorInfosChanged);
    QObject::connect(info, &ProjectorInfo::clipDataEdited, project, &SorelProject::onClipDataEdited);
}

} // namespace

SorelProject::SorelProject(QObject* parent)
    : SorelProjectBase(parent)
{
    setInterpolationBuilder(new math::PolynomInterpolationBuilder(5), GENERAL);
    appendMapping();

    ShadingInfo* shading = new ShadingInfo(this);
    shadingInfos.push_back(shading);
    // A new project darkens its mapping's border; a project file without shading records does not.
    if (shading->type != 2) {
        shading->type = 2;
        emit shading->settingsChanged();
    }
    follow(this, shading);

    frustumGenerator3D = std::make_unique<FrustumGenerator3D>();
    frustumGenerator = std::make_unique<FrustumGenerator>();
    exporterFactory = new ExporterFactory(this, this, 0, 255);
    modifierStack = new ModifierStack(this);
    connect(modifierStack, &ModifierStack::settingsChanged, this, &SorelProject::onModifierStackChanged);
    // Construction is not an unsaved change.
    setModified(false);
}

SorelProject::~SorelProject()
{
    transformationsImgToProj.clear();
    transformationsProjToImg.clear();
    transformationsCamToProj.clear();
    transformationsProjToCam.clear();
    transformationsIdealToProj.clear();
    transformationsProjToIdeal.clear();
    delete exporterFactory;
    exporterFactory = nullptr;
    clearPipeline();
    frustumGenerator3D.reset();
    frustumGenerator.reset();
    // The builders' change signals must not reach a half-destroyed project.
    for (auto& entry : builders)
        entry.second->disconnect(this);
    builders.clear();
}

QString SorelProject::useName(int use)
{
    return use >= 0 && use < kUseCount ? QString::fromLatin1(kUseNames[use]) : QString();
}

SorelProject::INTERPOLATION_BUILDER_USE SorelProject::useFromName(const QString& name)
{
    for (int use = 0; use < kUseCount; ++use)
        if (name == QLatin1String(kUseNames[use]))
            return INTERPOLATION_BUILDER_USE(use);
    return GENERAL;
}

void SorelProject::reportChange()
{
    emit settingsChanged();
    setModified(true);
}

void SorelProject::invalidateWarps()
{
    imageWarpsValid = false;
    cameraWarpsValid = false;
    idealWarpsValid = false;
}

Mapping* SorelProject::appendMapping()
{
    auto* mapping = new Mapping(this);
    mappings.push_back(mapping);
    connect(mapping, &Mapping::settingsChanged, this, &SorelProject::onMappingsChanged);
    return mapping;
}

ShadingInfo* SorelProject::appendShadingInfo()
{
    auto* shading = new ShadingInfo(this);
    shadingInfos.push_back(shading);
    follow(this, shading);
    return shading;
}

void SorelProject::clearPipeline()
{
    for (ExporterPipelineEntry& entry : pipeline)
        delete entry.exporter;
    pipeline.clear();
}

void SorelProject::setInterpolationBuilder(math::InterpolationBuilder* builder, INTERPOLATION_BUILDER_USE use)
{
    builders.erase(use);
    if (builder) {
        builders[use].reset(builder);
        connect(builder, &math::InterpolationBuilder::parametersChanged, this,
            &SorelProject::onInterpolationSettingsChanged);
    }
    invalidateWarps();
    reportChange();
}

void SorelProject::setInterpolationType(int type, INTERPOLATION_BUILDER_USE use)
{
    const auto found = builders.find(use);
    if (found != builders.end() && int(found->second->type()) == type)
        return;
    math::InterpolationFactory factory;
    factory.degree = 5;
    factory.dimX = 30;
    factory.dimY = 30;
    setInterpolationBuilder(factory.getBuilder(math::Interpolation::INTERPOLATION_TYPE(type)), use);
}

math::InterpolationBuilder* SorelProject::getInterpolationBuilder(
    INTERPOLATION_BUILDER_USE use, bool fallback)
{
    auto found = builders.find(use);
    if (found != builders.end())
        return found->second.get();
    if (fallback) {
        found = builders.find(GENERAL);
        if (found != builders.end())
            return found->second.get();
    }
    return nullptr;
}

ProjectorInfo* SorelProject::getProjectorInfo(int projector)
{
    const auto found = projectorInfos.find(projector);
    if (found == projectorInfos.end()) {
        auto* info = new ProjectorInfo(this);
        projectorInfos[projector] = info;
        follow(this, info);
        reportChange();
        return info;
    }
    if (autoUniformity && !uniformityApplied)
        runUniformityPass();
    return projectorInfos[projector];
}

bool SorelProject::measureUniformityBrightness(int projector, LuminanceGrid& measured)
{
    bool ok = false;
    measured = ShadingGeneratorCV::getBrightness(
        *this, projector, Blending::kUniformityCells, Blending::kUniformityCells, 0.5, &ok);
    return ok;
}

void SorelProject::runUniformityPass()
{
    // Set first: the measurement re-enters getProjectorInfo, and a failed pass is not retried until a
    // change clears the flag.
    uniformityApplied = true;

    std::vector<Blending::UniformityInput> inputs;
    std::vector<ProjectorInfo*> records;
    for (const ProjectorData& projector : projectors) {
        LuminanceGrid measured;
        if (!measureUniformityBrightness(projector.num, measured)) {
            qCWarning(lcProject) << "automatic uniformity skipped: no brightness measurement";
            return;
        }
        ProjectorInfo* info = getProjectorInfo(projector.num);
        records.push_back(info);
        inputs.push_back({ info->blendGroup, info->grid, measured });
    }
    const std::vector<BrightAdjustGrid> grids = Blending::uniformityCorrection(inputs, autoUniformityAmount);
    for (size_t i = 0; i < records.size() && i < grids.size(); ++i) {
        // The new grid neither invalidates warp functions nor marks the project modified.
        disconnect(records[i], &ProjectorInfo::settingsChanged, this, &SorelProject::onProjectorInfosChanged);
        records[i]->setGrid(grids[i]);
        connect(records[i], &ProjectorInfo::settingsChanged, this, &SorelProject::onProjectorInfosChanged);
    }
}

void SorelProject::getOversize(int projector, double& top, double& bottom, double& left, double& right)
{
    top = bottom = oversizeV;
    left = right = oversizeH;
    // A projector without a record has a new record's settings: no override, no touches.
    const ProjectorInfo* info = findProjectorInfo(projector);
    if (!info)
        return;
    if (info->chipOversizeOverride) {
        top = info->chipOversizeTop;
        bottom = info->chipOversizeBottom;
        left = info->chipOversizeLeft;
        right = info->chipOversizeRight;
        return;
    }
    // The oversize stays only on sides where no neighbour touches.
    for (const std::vector<int>& touch : info->touches) {
        if (touch.size() < 3)
            continue;
        if (touch[1] == -1)
            left = 0;
        else if (touch[1] == 1)
            right = 0;
        if (touch[2] == -1)
            top = 0;
        else if (touch[2] == 1)
            bottom = 0;
    }
}

std::map<int, Blending::ChipOversizeRect> SorelProject::getOversizeRects()
{
    std::map<int, Blending::ChipOversizeRect> rects;
    for (const ProjectorData& projector : projectors) {
        double top, bottom, left, right;
        getOversize(projector.num, top, bottom, left, right);
        rects[projector.num] = { -top, 1 + bottom, -left, 1 + right };
    }
    return rects;
}

CuttingData SorelProject::getClipFrame(int projector)
{
    const auto found = clipFrames.find(projector);
    if (found != clipFrames.end())
        return found->second;
    CuttingData frame;
    frame.transform = defaultFrameTransform();
    frame.autoGenerate = true;
    clipFrames[projector] = frame;
    reportChange();
    return frame;
}

void SorelProject::setGamma(double value)
{
    if (gamma == value)
        return;
    gamma = value;
    reportChange();
}

void SorelProject::setBlackLevel(double value)
{
    if (blackLevel == value)
        return;
    blackLevel = value;
    reportChange();
}

void SorelProject::setAutoUniformity(bool on)
{
    if (autoUniformity == on)
        return;
    autoUniformity = on;
    uniformityApplied = false;
    reportChange();
}

void SorelProject::setClipFrame(int projector, CuttingData frame)
{
    const auto found = clipFrames.find(projector);
    if (found != clipFrames.end()) {
        const CuttingData& old = found->second;
        const amath::Ctransform2D& a = old.transform;
        const amath::Ctransform2D& b = frame.transform;
        if (a.getPos() == b.getPos() && a.getPivot() == b.getPivot() && a.getScale() == b.getScale()
            && a.getRot() == b.getRot() && old.width == frame.width && old.height == frame.height
            && old.autoGenerate == frame.autoGenerate)
            return;
    }
    CuttingData& stored = clipFrames[projector];
    stored.transform.setPos(frame.transform.getPos());
    stored.transform.setPivot(frame.transform.getPivot());
    stored.transform.setScale(frame.transform.getScale());
    stored.transform.setRot(frame.transform.getRot());
    stored.width = frame.width;
    stored.height = frame.height;
    stored.autoGenerate = frame.autoGenerate;
    reportChange();
}

void SorelProject::setDefaultMapping()
{
    const size_t count = std::min(screens.size(), mappings.size());
    for (size_t i = 0; i < count; ++i) {
        const Mapping* screen = screens[i];
        Mapping* mapping = mappings[i];
        mapping->setMappingType(screen->getMappingType());
        mapping->plane = screen->plane;
        emit mapping->settingsChanged();
        mapping->planePerspective = screen->planePerspective;
        emit mapping->settingsChanged();
        mapping->cylinder = screen->cylinder;
        emit mapping->settingsChanged();
        mapping->sphereLongLat = screen->sphereLongLat;
        emit mapping->settingsChanged();
        mapping->sphere = screen->sphere;
        emit mapping->settingsChanged();
        mapping->setMesh(screen->referenceMesh);
        mapping->transform = screen->transform;
        emit mapping->settingsChanged();
    }
}

void SorelProject::updateViewCache()
{
    viewCache.clear();
    if (!database || !database->db)
        return;
    for (const auto& view : ownedRows(database->getViews(viewPoint)))
        viewCache[view->projector] = *view;
}

void SorelProject::readBuilders(qtXmlSettings& settings)
{
    builders.clear();
    math::InterpolationFactory factory;
    // The old top-level degree is held to what the builder's editor offers, as the builder's own key is.
    factory.degree = settings.getValue(QStringLiteral("PolyGrad"), 5);
    if (factory.degree < math::PolynomInterpolationBuilder::minimumDegree
        || factory.degree > math::PolynomInterpolationBuilder::maximumDegree) {
        qCWarning(lcProject).noquote() << QStringLiteral("PolyGrad \"%1\" is outside %2..%3; using 5")
                                              .arg(settings.getValue(QStringLiteral("PolyGrad"), QString()))
                                              .arg(math::PolynomInterpolationBuilder::minimumDegree)
                                              .arg(math::PolynomInterpolationBuilder::maximumDegree);
        factory.degree = 5;
    }
    factory.dimX = 30;
    factory.dimY = 30;
    const int type = settings.getValue(QStringLiteral("InterpolationType"), 0);
    builders[GENERAL].reset(factory.getBuilder(math::Interpolation::INTERPOLATION_TYPE(type)));
    if (!builders[GENERAL])
        builders.erase(GENERAL);
    for (auto& entry : builders)
        connect(entry.second.get(), &math::InterpolationBuilder::parametersChanged, this,
            &SorelProject::onInterpolationSettingsChanged);

    readList(settings, QStringLiteral("interpolations"), QStringLiteral("interpolation"),
        [&](int, const QDomElement& element) {
            INTERPOLATION_BUILDER_USE use = GENERAL;
            if (element.hasAttribute(QStringLiteral("use")))
                use = useFromName(element.attribute(QStringLiteral("use")));
            else if (element.hasAttribute(QStringLiteral("key")))
                use = INTERPOLATION_BUILDER_USE(
                    qtXmlSettings::parseInt(element.attribute(QStringLiteral("key"))));
            const int builderType = element.hasAttribute(QStringLiteral("type"))
                ? qtXmlSettings::parseInt(element.attribute(QStringLiteral("type")))
                : 0;
            setInterpolationType(builderType, use);
            // A type that names no builder leaves the use empty: the lookup fails the read.
            builders.at(use)->readFromXML(settings);
        });
}

void SorelProject::readFromXML(qtXmlSettings& settings)
{
    {
        // Unblocked on every exit, also when a bad builder type fails the read.
        const QSignalBlocker blocker(this);

        SorelProjectBase::readFromXML(settings);
        useTarvik = readBool(settings, "use_tarvik", true);
        fnmImage = settings.getValue(QStringLiteral("FnmImage"), QString());
        boundingBoxScale = readFloat(settings, "BoundingBoxScale", 1.0f);
        boundingBoxMode = settings.getValue(QStringLiteral("BoundingBoxMode"), 1);
        useAck = readBool(settings, "useAck", false);

        readBuilders(settings);

        autoFrustum3D
            = settings.getAttribute(QStringLiteral("frustumGeneration3d"), QStringLiteral("auto"), 1) != 0;
        if (const auto frustum = settings.enter(QStringLiteral("frustumGeneration3d")))
            frustumGenerator3D->readFromXML(settings);
        autoFrustumPM
            = settings.getAttribute(QStringLiteral("frustumGenerationPM"), QStringLiteral("auto"), 1) != 0;
        if (const auto frustum = settings.enter(QStringLiteral("frustumGenerationPM")))
            frustumGenerator->readFromXML(settings);

        viewPoint = settings.getValue(QStringLiteral("viewPoint"), 0);
        updateViewCache();
        cameraWarpsValid = false;

        projectorControl.readFromXML(settings);

        for (Mapping* mapping : mappings)
            mapping->deleteLater();
        mappings.clear();
        readList(settings, QStringLiteral("mappings"), QStringLiteral("mapping"),
            [&](int, const QDomElement&) { appendMapping()->readFromXML(settings); });
        if (mappings.empty())
            appendMapping()->setMappingType(1);

        if (const auto shading = settings.enter(QStringLiteral("shading"))) {
            gamma = settings.getValue(QStringLiteral("gamma"), 2.2);
            advancedBLC = readBool(settings, "advancedBLC", true);
            maxOverlap = settings.getValue(QStringLiteral("maxOverlap"), 4.0);
            blackLevel = settings.getValue(QStringLiteral("blackLevel"), 0.05);
            oversizeH = settings.getValue(QStringLiteral("oversizeH"), 0.006);
            oversizeV = settings.getValue(QStringLiteral("oversizeV"), 0.01);
            oversizeFade = readBool(settings, "oversizeFade", false);
            touchMargin = settings.getValue(QStringLiteral("touchMargin"), 0.2);
            autoUniformity = readBool(settings, "autoUniformity", false);
            autoUniformityAmount = readFloat(settings, "autoUniformityAmount", 0.75f);
            maxIncidence = settings.getValue(QStringLiteral("maxIncidence"), 75.0);
            exponent = settings.getValue(QStringLiteral("exponent"), 1.0);
            maskEdges = readBool(settings, "maskEdges", false);
            uniformityApplied = false;
        }

        for (ShadingInfo* shading : shadingInfos)
            shading->deleteLater();
        shadingInfos.clear();
        readList(settings, QStringLiteral("shadingInfos"), QStringLiteral("shadingInfo"),
            [&](int, const QDomElement&) {
                auto* shading = new ShadingInfo(this);
                shading->readFromXML(settings);
                shadingInfos.push_back(shading);
                follow(this, shading);
            });
        if (shadingInfos.empty())
            appendShadingInfo();

        // A child without a number belongs to the projector record at the same index.
        auto numberOf = [&](int index, const QDomElement& element) {
            if (element.hasAttribute(QStringLiteral("number")))
                return qtXmlSettings::parseInt(element.attribute(QStringLiteral("number")));
            return getProjectorDataAt(index).num;
        };

        if (settings.tagExists(QStringLiteral("clipFrames"))) {
            clipFrames.clear();
            readList(settings, QStringLiteral("clipFrames"), QStringLiteral("clipFrame"),
                [&](int i, const QDomElement& element) {
                    CuttingData frame;
                    frame.transform = defaultFrameTransform();
                    if (const auto transform = settings.enter(QStringLiteral("transform")))
                        frame.transform.readFromXML(settings);
                    frame.width = readFloat(settings, "width", 1.0f);
                    frame.height = readFloat(settings, "height", 1.0f);
                    frame.autoGenerate = readBool(settings, "autoGenerate", false);
                    frame.transform.setPivot(frame.width / 2.0, frame.height / 2.0);
                    clipFrames[numberOf(i, element)] = frame;
                });
        }

        if (settings.tagExists(QStringLiteral("projectorInfos"))) {
            if (!projectorInfos.empty()) {
                for (auto& entry : projectorInfos)
                    entry.second->deleteLater();
                projectorInfos.clear();
                reportChange();
            }
            readList(settings, QStringLiteral("projectorInfos"), QStringLiteral("projectorInfo"),
                [&](int i, const QDomElement& element) {
                    auto* info = new ProjectorInfo(this);
                    info->readFromXML(settings);
                    ProjectorInfo*& slot = projectorInfos[numberOf(i, element)];
                    if (slot)
                        slot->deleteLater();
                    slot = info;
                    follow(this, info);
                });
            uniformityApplied = false;
        }

        if (settings.tagExists(QStringLiteral("eyePoints"))) {
            eyePoints.clear();
            readList(settings, QStringLiteral("eyePoints"), QStringLiteral("eyePoint"),
                [&](int, const QDomElement&) {
                    amath::Ctransform3D eye;
                    eye.readFromXML(settings);
                    eyePoints.push_back(eye);
                });
        }

        if (const auto fullMesh = settings.enter(QStringLiteral("fullMesh")))
            fullMeshEnabled = readBool(settings, "enable", false);

        readPipelineFromXML(settings);

        modifierStack->clear();
        if (const auto stack = settings.enter(QStringLiteral("modifierStack")))
            modifierStack->readFromXML(settings);
    }
    emit settingsChanged();
}

void SorelProject::readPipelineFromXML(qtXmlSettings& settings)
{
    clearPipeline();
    readList(settings, QStringLiteral("pipeline"), QStringLiteral("exporter"),
        [&](int, const QDomElement& element) {
            const QString typeName = element.attribute(QStringLiteral("typeName"));
            Exporter* exporter = exporterFactory->getExporter(typeName);
            if (!exporter)
                return;
            exporter->setParent(this);
            exporter->readFromXML(settings);
            ExporterPipelineEntry entry;
            entry.enabled
                = qtXmlSettings::parseInt(element.attribute(QStringLiteral("enabled"), QStringLiteral("1")))
                != 0;
            entry.exporter = exporter;
            entry.name = element.attribute(QStringLiteral("name"));
            pipeline.push_back(entry);
            connect(exporter, &Exporter::settingsChanged, this, &SorelProject::onPipelineChanged);
        });
}

void SorelProject::writeToXML(qtXmlSettings& settings)
{
    SorelProjectBase::writeToXML(settings);
    settings.writeTag(QStringLiteral("FnmImage"), fnmImage, 0);
    settings.setValue(QStringLiteral("BoundingBoxScale"), boundingBoxScale);
    settings.setValue(QStringLiteral("BoundingBoxMode"), boundingBoxMode);
    settings.setValue(QStringLiteral("use_tarvik"), useTarvik);
    settings.setValue(QStringLiteral("useAck"), useAck);

    std::vector<std::pair<int, math::InterpolationBuilder*>> ordered;
    for (auto& entry : builders)
        ordered.emplace_back(int(entry.first), entry.second.get());
    writeList(settings, QStringLiteral("interpolations"), QStringLiteral("interpolation"),
        int(ordered.size()), [&](int i, QDomElement& element) {
            element.setAttribute(QStringLiteral("key"), ordered[size_t(i)].first);
            element.setAttribute(QStringLiteral("use"), useName(ordered[size_t(i)].first));
            element.setAttribute(QStringLiteral("type"), int(ordered[size_t(i)].second->type()));
            ordered[size_t(i)].second->writeToXML(settings);
        });

    settings.ensureTag(QStringLiteral("frustumGeneration3d"));
    settings.setAttribute(QStringLiteral("frustumGeneration3d"), QStringLiteral("auto"), int(autoFrustum3D));
    if (const auto frustum = settings.enter(QStringLiteral("frustumGeneration3d")))
        frustumGenerator3D->writeToXML(settings);
    settings.ensureTag(QStringLiteral("frustumGenerationPM"));
    settings.setAttribute(QStringLiteral("frustumGenerationPM"), QStringLiteral("auto"), int(autoFrustumPM));
    if (const auto frustum = settings.enter(QStringLiteral("frustumGenerationPM")))
        frustumGenerator->writeToXML(settings);

    settings.setValue(QStringLiteral("viewPoint"), viewPoint);
    projectorControl.writeToXML(settings);

    writeList(settings, QStringLiteral("mappings"), QStringLiteral("mapping"), int(mappings.size()),
        [&](int i, QDomElement&) { mappings[size_t(i)]->writeToXML(settings); });

    {
        const auto shading = settings.enterGroup(QStringLiteral("shading"));
        settings.setValue(QStringLiteral("gamma"), gamma);
        settings.setValue(QStringLiteral("advancedBLC"), advancedBLC);
        settings.setValue(QStringLiteral("maxOverlap"), maxOverlap);
        settings.setValue(QStringLiteral("blackLevel"), blackLevel);
        settings.setValue(QStringLiteral("oversizeH"), oversizeH);
        settings.setValue(QStringLiteral("oversizeV"), oversizeV);
        settings.setValue(QStringLiteral("oversizeFade"), oversizeFade);
        settings.setValue(QStringLiteral("touchMargin"), touchMargin);
        settings.setValue(QStringLiteral("autoUniformity"), autoUniformity);
        settings.setValue(QStringLiteral("autoUniformityAmount"), autoUniformityAmount);
        settings.setValue(QStringLiteral("maxIncidence"), maxIncidence);
        settings.setValue(QStringLiteral("exponent"), exponent);
        settings.setValue(QStringLiteral("maskEdges"), maskEdges);
    }

    writeList(settings, QStringLiteral("shadingInfos"), QStringLiteral("shadingInfo"),
        int(shadingInfos.size()),
        [&](int i, QDomElement&) { shadingInfos[size_t(i)]->writeToXML(settings); });

    const std::vector<ProjectorData> records = projectors;
    writeList(settings, QStringLiteral("clipFrames"), QStringLiteral("clipFrame"), int(records.size()),
        [&](int i, QDomElement& element) {
            const int number = records[size_t(i)].num;
            element.setAttribute(QStringLiteral("number"), number);
            const CuttingData frame = getClipFrame(number);
            settings.writeTag(QStringLiteral("transform"), QString(), -1);
            if (const auto transform = settings.enter(QStringLiteral("transform")))
                frame.transform.writeToXML(settings);
            settings.setValue(QStringLiteral("width"), frame.width);
            settings.setValue(QStringLiteral("height"), frame.height);
            settings.setValue(QStringLiteral("autoGenerate"), frame.autoGenerate);
        });
    writeList(settings, QStringLiteral("projectorInfos"), QStringLiteral("projectorInfo"),
        int(records.size()), [&](int i, QDomElement& element) {
            const int number = records[size_t(i)].num;
            element.setAttribute(QStringLiteral("number"), number);
            getProjectorInfo(number)->writeToXML(settings);
        });
    writeList(settings, QStringLiteral("eyePoints"), QStringLiteral("eyePoint"), int(eyePoints.size()),
        [&](int i, QDomElement&) { eyePoints[size_t(i)].writeToXML(settings); });

    {
        const auto fullMesh = settings.enterGroup(QStringLiteral("fullMesh"));
        settings.setValue(QStringLiteral("enable"), fullMeshEnabled);
    }

    writePipelineToXML(settings);

    const auto stack = settings.enterGroup(QStringLiteral("modifierStack"));
    modifierStack->writeToXML(settings);
}

void SorelProject::writePipelineToXML(qtXmlSettings& settings)
{
    writeList(settings, QStringLiteral("pipeline"), QStringLiteral("exporter"), int(pipeline.size()),
        [&](int i, QDomElement& element) {
            const ExporterPipelineEntry& entry = pipeline[size_t(i)];
            element.setAttribute(QStringLiteral("enabled"), entry.enabled ? 1 : 0);
            element.setAttribute(QStringLiteral("name"), entry.name);
            element.setAttribute(
                QStringLiteral("typeName"), entry.exporter ? entry.exporter->getTypeName() : QString());
            if (entry.exporter)
                entry.exporter->writeToXML(settings);
        });
}

void SorelProject::onMappingsChanged()
{
    imageWarpsValid = false;
    reportChange();
}

void SorelProject::onShadingInfosChanged()
{
    reportChange();
}

void SorelProject::onPipelineChanged()
{
    reportChange();
}

void SorelProject::onModifierStackChanged()
{
    invalidateWarps();
    uniformityApplied = false;
    reportChange();
}

void SorelProject::onInterpolationSettingsChanged()
{
    invalidateWarps();
    reportChange();
}

void SorelProject::onProjectorInfosChanged()
{
    invalidateWarps();
    reportChange();
}

void SorelProject::onClipDataEdited()
{
    // Blending reads the scene when it renders; the views need no refresh, only closing must ask.
    setModified(true);
}
