/*
 * Draws a project's 2D view by emptying the scene and adding its layers again, so no layer needs
 * updating in place. All layers share one square of 1000 x 1000 units, which keeps picture,
 * fadeout, UV layout and projector grids aligned.
 */
#include "apps/plover/widgets/View2dContent.h"

#include "apps/plover/widgets/MappingScene.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"

#include <QGraphicsPixmapItem>
#include <QPixmap>

namespace {

// Texture space is drawn as this many scene units each way.
constexpr int kSceneSize = 1000;

} // namespace

void View2dContent::addLogo(MappingScene& scene)
{
    const QPixmap logo(QStringLiteral(":/images/company_large"));
    QGraphicsPixmapItem* item = scene.addPixmap(logo);
    // The offset puts the logo's middle at the item's origin, so scaling leaves its centre at
    // (500, 1100), 100 units below the square.
    item->setOffset(-logo.width() / 2.0, -logo.height() / 2.0);
    item->setPos(500, 1100);
    item->setScale(0.5);
    item->setOpacity(0.5);
    item->setZValue(-1);
}

void View2dContent::rebuild(MappingScene& scene, SorelProject& project, const QPixmap& referenceImage) const
{
    // Deletes every item, so pointers to items kept from an earlier rebuild are invalid
    // afterwards.
    scene.clear();
    scene.addReferenceRect(kSceneSize, kSceneSize);
    addLogo(scene);

    // The null check also keeps the divisions below from dividing by zero. A 2000 x 500 picture is
    // scaled by 0.5 across and 2 down.
    if (showTexture && !referenceImage.isNull()) {
        QGraphicsPixmapItem* texture = scene.addPixmap(referenceImage);
        // Stretched over the square whatever the picture's aspect ratio.
        texture->setTransform(QTransform::fromScale(
            double(kSceneSize) / referenceImage.width(), double(kSceneSize) / referenceImage.height()));
    }

    const bool validMapping = currentMapping >= 0;
    // The sign is tested before the cast, since -1 as size_t would be a huge index. Types other
    // than 1 and 2 draw no fadeout.
    if (showFadeout && validMapping && size_t(currentMapping) < project.shadingInfos.size()) {
        ShadingInfo* shading = project.shadingInfos[size_t(currentMapping)];
        if (shading && shading->type == 1)
            scene.addFadeout(shading->circular, kSceneSize, kSceneSize);
        else if (shading && shading->type == 2)
            scene.addFadeout(shading->rectangular, kSceneSize, kSceneSize);
    }

    if (showUvLayout && validMapping && size_t(currentMapping) < project.mappings.size())
        scene.paintMapping(project.mappings[size_t(currentMapping)], kSceneSize, kSceneSize);

    for (const ProjectorData& record : selected) {
        const int n = record.num;
        if (!project.getTransformationImgToProj(n) || !project.getTransformationProjToImg(n))
            continue;
        const int style = project.mappingIndexOf(n) == currentMapping ? 2 : 1;
        scene.paintMappingData(project.getMappingDataPtr(n), true, style, kSceneSize, kSceneSize);
    }

    // A null rectangle stands for the whole scene.
    scene.invalidate(QRectF(), QGraphicsScene::AllLayers);
}
