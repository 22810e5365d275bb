#include "core/geometry/ModifierStack.h"

#include "core/geometry/HvlWarpData.h"
#include "core/geometry/MeshModifier.h"
#include "core/geometry/MeshModifierFactory.h"
#include "core/geometry/ModifierStep.h"
#include "core/geometry/Warp2DModifier.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QDomElement>

namespace {
const QString kModifier = QStringLiteral("modifier");
const QString kEnabled = QStringLiteral("enabled");
const QString kName = QStringLiteral("name");
const QString kTypeName = QStringLiteral("typeName");
const QString kMaskType = QStringLiteral("maskType");
const QString kMask = QStringLiteral("mask");

enum MaskType { ByMappingIndex = 1, ByProjector = 2 };

QString projectorsOf(int maskType, int mask)
{
    if (maskType == ByProjector)
        return QStringLiteral("projector %1").arg(mask);
    if (maskType == ByMappingIndex)
        return QStringLiteral("the projectors of screen %1").arg(mask);
    return QStringLiteral("every projector");
}

// The grid falls back to the regular one as it must, but the next save writes that in place of the
// hand-edited grid, so the fallback is never silent.
void warnMismatchedGrid(const Warp2DModifier& warp, const QString& name, int maskType, int mask)
{
    const HvlWarpData& grid = *warp.getWarpData();
    const std::optional<HvlWarpData::MismatchedRead>& read = grid.lastMismatchedRead();
    if (!read)
        return;
    int columns = 0, rows = 0;
    QList<QPointF> positions, uvs;
    grid.getGrid(columns, rows, positions, uvs);
    qCWarning(lcGeometry).noquote() << QStringLiteral(
        "Warp grid of modifier \"%1\" for %2: a %3 × %4 grid needs %5 points, but it "
        "holds %6 positions and %7 uvs; replaced by the regular %8 × %9 grid")
                                           .arg(name, projectorsOf(maskType, mask))
                                           .arg(read->columns)
                                           .arg(read->rows)
                                           .arg((long long)read->columns * read->rows)
                                           .arg(read->positions)
                                           .arg(read->uvs)
                                           .arg(columns)
                                           .arg(rows);
}
} // namespace

ModifierStack::ModifierStack(QObject* parent)
    : QObject(parent)
{
}

ModifierStack::~ModifierStack() = default;

void ModifierStack::deleteSteps()
{
    for (ModifierStep* step : steps)
        delete step;
    steps.clear();
}

void ModifierStack::clear()
{
    deleteSteps();
    emit settingsChanged();
}

void ModifierStack::readFromXML(qtXmlSettings& settings)
{
    deleteSteps();
    const int count = settings.getNumTags(kModifier);
    for (int i = 0; i < count; ++i) {
        const QDomElement element = settings.getElementForAttribute(kModifier, i);
        const QString typeName = element.attribute(kTypeName);
        const QString name = element.attribute(kName);
        const bool enabled = settings.getAttribute(kModifier, kEnabled, 1, i) != 0;
        const int maskType = settings.getAttribute(kModifier, kMaskType, 0, i);
        const int mask = settings.getAttribute(kModifier, kMask, 0, i);

        MeshModifier* modifier = MeshModifierFactory::getModifier(typeName, nullptr);
        if (!modifier) {
            // Skipped, so the next save drops it: say so, or the loss goes unnoticed.
            qCWarning(lcGeometry).noquote()
                << QStringLiteral("Unknown mesh modifier type \"%1\" skipped").arg(typeName);
            continue;
        }
        {
            const auto inModifier = settings.enter(kModifier, i);
            modifier->readFromXML(settings);
        }
        if (auto* warp = qobject_cast<Warp2DModifier*>(modifier))
            warnMismatchedGrid(*warp, name, maskType, mask);

        auto* step = new ModifierStep(this, modifier, enabled, name);
        step->maskType = maskType;
        step->mask = mask;
        steps.push_back(step);
        connect(step, &ModifierStep::settingsChanged, this, &ModifierStack::settingsChanged);
    }
    emit settingsChanged();
}

void ModifierStack::writeToXML(qtXmlSettings& settings)
{
    settings.clear();
    for (size_t i = 0; i < steps.size(); ++i) {
        const ModifierStep* step = steps[i];
        const int index = int(i);
        settings.writeTag(kModifier, QString(), -1);
        settings.setAttribute(kModifier, kEnabled, step->enabled ? 1 : 0, index);
        QDomElement element = settings.getElementForAttribute(kModifier, index);
        element.setAttribute(kName, step->name);
        element.setAttribute(kTypeName, step->modifier ? step->modifier->typeName() : QString());
        settings.setAttribute(kModifier, kMaskType, step->maskType, index);
        settings.setAttribute(kModifier, kMask, step->mask, index);
        if (!step->modifier)
            continue;
        const auto inModifier = settings.enter(kModifier, index);
        step->modifier->writeToXML(settings);
    }
}

void ModifierStack::apply(int projector, int mappingIndex, std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices) const
{
    for (const ModifierStep* step : steps) {
        if (!step->modifier || !step->enabled)
            continue;
        if (step->maskType == ByMappingIndex && step->mask != mappingIndex)
            continue;
        if (step->maskType == ByProjector && step->mask != projector)
            continue;
        step->modifier->modify(vertices, uvs, indices);
    }
}
