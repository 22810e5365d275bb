/*
 * Patches projector warps into a Resolume advanced-output XML file, finding the slices by name.
 * Row i of sliceInfos belongs to projector i of the project and gives its slice name and output
 * offset. run() checks the settings, loads or creates the document, builds one Patch per
 * projector, and has patchSlice() write it into the matching slices. Nothing on disk changes until
 * all projectors are done, so a refusal before that leaves the file as it was. The XML cursor is
 * shared by these steps, and each scope object must live as long as the work inside its element.
 */
#include "exporters/mediaservers/ResolumeExporter.h"

#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"
#include "exporters/general/ExportFile.h"
#include "exporters/mediaservers/widgets/ResolumeEditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

using amath::Avec2;

const QString kOwner = QStringLiteral("Resolume exporter");

// Logs the text and returns false, so a caller can refuse in one return statement or clear its own
// success flag.
bool fail(const QString& text)
{
    qCWarning(lcExporters).noquote() << text;
    return false;
}

// One text form for the orientation, input corners and warp vertices; the output corners are
// integers and do not pass through here.
QString real(double value)
{
    return qtXmlSettings::formatDouble(value);
}

// Replaces the children of the cursor's first child element tag with one "v" per point.
template <typename Point>
void writePoints(qtXmlSettings& xml, const QString& tag, const std::vector<Point>& points)
{
    // The element must already exist, so callers run ensureTag() first. Old points go before new
    // ones are added, or a change of subdivision would leave surplus vertices behind.
    const auto inPoints = xml.enter(tag);
    xml.clear();
    for (const Point& p : points) {
        const auto inPoint = xml.enterNew(QStringLiteral("v"));
        QDomElement v = inPoint.element();
        v.setAttribute(QStringLiteral("x"), p.first);
        v.setAttribute(QStringLiteral("y"), p.second);
    }
}

// Enters the first "Params" child of the cursor whose "name" is name.
qtXmlSettings::Scope enterParams(qtXmlSettings& settings, const QString& name)
{
    const QString tag = QStringLiteral("Params");
    // Counts siblings up to the match: with children named "Common" and "Warper", asking for
    // "Warper" gives 1. Without a match it ends at the number of children, and the caller can test
    // the returned scope.
    int which = 0;
    for (QDomElement e = settings.current.firstChildElement(tag); !e.isNull();
         e = e.nextSiblingElement(tag), ++which)
        if (e.attribute(QStringLiteral("name")) == name)
            break;
    return settings.enter(tag, which); // one past the last enters nothing
}

using Pair = std::pair<QString, QString>;

} // namespace

// What one projector's slices receive.
struct ResolumeExporter::Patch
{
    // Set in 2D mode only; otherwise the input rectangle already in the slice keeps its points and
    // orientation.
    bool inputRect = false;
    // In radians, and written only together with the input corners.
    double orientation = 0.0;
    // Four corners in source pixels.
    std::vector<Pair> input;
    // Four corners in output pixels, the row's offset included.
    std::vector<Pair> output;
    int controlWidth = 0;
    int controlHeight = 0;
    // Warp grid points in the same output pixels as the output corners; their number has to agree
    // with controlWidth × controlHeight.
    std::vector<Pair> vertices;
};

ResolumeExporter::ResolumeExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    if (project_) {
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
        connect(
            project_, &SorelProjectBase::databaseChanged, this, &ResolumeExporter::onProjectorCountChanged);
    }
    // Called once by hand to fill the table, because the signal reports later changes only.
    onProjectorCountChanged();
}

ResolumeExporter::~ResolumeExporter() = default;

void ResolumeExporter::setExportPath(QString newValue)
{
    change(exportPath, newValue);
}

void ResolumeExporter::setSubdivisionX(int value)
{
    change(subdivisionX, value);
}

void ResolumeExporter::setSubdivisionY(int value)
{
    change(subdivisionY, value);
}

void ResolumeExporter::setSrcResX(int value)
{
    change(srcResX, value);
}

void ResolumeExporter::setSrcResY(int value)
{
    change(srcResY, value);
}

// Takes the table as it is, without fitting it to the projector count, and announces it without
// comparing. If it is too short, run() skips the projectors past its end with a warning.
void ResolumeExporter::setSliceInfos(std::vector<SliceInfo> infos)
{
    sliceInfos = std::move(infos);
    emit settingsChanged();
}

void ResolumeExporter::onProjectorCountChanged()
{
    std::vector<SliceInfo>& rows = sliceInfos;
    // The name uses the table's size at the moment of the call: a row made while the table holds
    // two is "Slice 3", which is also the default readFromXML() gives to index 2.
    if (followProjectorCount(rows, project, [&rows](SliceInfo& row, const ProjectorData&) {
            row.name = QStringLiteral("Slice %1").arg(rows.size() + 1);
        }))
        emit settingsChanged();
}

void ResolumeExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    const auto level = [&](const char* name) {
        return settings.getBoundedAttribute(
            QStringLiteral("subdivision"), QLatin1String(name), 4, 0, kMaxSubdivision, lcExporters, kOwner);
    };
    subdivisionX = level("x");
    subdivisionY = level("y");
    // 0 means not set: in 2D mode run() then takes that side from the projector's shading info.
    srcResX = settings.getAttribute(QStringLiteral("srcRes"), QStringLiteral("x"), 0);
    srcResY = settings.getAttribute(QStringLiteral("srcRes"), QStringLiteral("y"), 0);
    // Emptied first, so that loading replaces the rows instead of appending to them.
    sliceInfos.clear();
    readRowGroup(
        settings, QStringLiteral("sliceInfos"), QStringLiteral("slice"), [&](int k, const QDomElement& e) {
            SliceInfo row;
            row.name = e.attribute(QStringLiteral("name"), QStringLiteral("Slice %1").arg(k + 1));
            row.outputX
                = qtXmlSettings::parseInt(e.attribute(QStringLiteral("output_x"), QStringLiteral("0")));
            row.outputY
                = qtXmlSettings::parseInt(e.attribute(QStringLiteral("output_y"), QStringLiteral("0")));
            sliceInfos.push_back(row);
        });
    // The stored rows may be fewer or more than the project's projectors, so the table is matched
    // to them after reading.
    onProjectorCountChanged();
}

void ResolumeExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    const auto pair = [&](const QString& tag, int x, int y) {
        settings.ensureTag(tag);
        settings.setAttribute(tag, QStringLiteral("x"), x);
        settings.setAttribute(tag, QStringLiteral("y"), y);
    };
    pair(QStringLiteral("subdivision"), subdivisionX, subdivisionY);
    pair(QStringLiteral("srcRes"), srcResX, srcResY);
    writeRowGroup(settings, QStringLiteral("sliceInfos"), QStringLiteral("slice"), sliceInfos,
        [](QDomElement& e, const SliceInfo& row) {
            e.setAttribute(QStringLiteral("name"), row.name);
            e.setAttribute(QStringLiteral("output_x"), QString::number(row.outputX));
            e.setAttribute(QStringLiteral("output_y"), QString::number(row.outputY));
        });
}

QWidget* ResolumeExporter::getControlWidget()
{
    return new ResolumeEditor(this, nullptr);
}

// Empty when the projector can be exported, otherwise the reason, worded to follow the projector's
// name in run()'s warning. run() relies on this check: afterwards it uses the warp, the four
// corners and the shading info without testing them again.
QString ResolumeExporter::missingInput(SorelProject& p, int index, const MappingData& data) const
{
    if (index >= int(sliceInfos.size()))
        return QStringLiteral("has no row in the slice table");
    // Two keys are in play: index is the position in the projector list and slice table, num is
    // what the warp and mapping lookups take.
    const int num = p.projectors[size_t(index)].num;
    if (mode == ModeProjectionMapping)
        return p.getTransformationIdealToProj(num)
            ? QString()
            : QStringLiteral("has no ideal-to-projector warp function");
    if (mode == Mode3D)
        return p.getTransformationCamToProj(num) ? QString()
                                                 : QStringLiteral("has no camera-to-projector warp function");
    // Reached in the modes that cut a rectangle out of the source, where the grid is generated
    // from imageToProj and run() reads corners 0 to 3.
    if (!data.imageToProj || data.corners.size() < 4)
        return QStringLiteral("has no warp function or cutting corners");
    // One unset side is enough to need the shading info: 1920 x 0 still has to get its height from
    // there.
    if (mode == Mode2D && (srcResX <= 0 || srcResY <= 0)) {
        const int m = p.mappingIndexOf(num);
        if (m < 0 || m >= int(p.shadingInfos.size()) || !p.shadingInfos[size_t(m)])
            return QStringLiteral("has no shading info for its source size");
    }
    return QString();
}

// The cursor must stand on the slice element. Only the parts named here are replaced; everything
// else in the slice stays as loaded.
void ResolumeExporter::patchSlice(qtXmlSettings& xml, const Patch& patch) const
{
    // The element is ensured in every mode, but filled only when the patch carries an input
    // rectangle.
    xml.ensureTag(QStringLiteral("InputRect"));
    if (patch.inputRect) {
        xml.current.firstChildElement(QStringLiteral("InputRect"))
            .setAttribute(QStringLiteral("orientation"), real(patch.orientation));
        writePoints(xml, QStringLiteral("InputRect"), patch.input);
    }
    xml.ensureTag(QStringLiteral("OutputRect"));
    // The output corners form an upright rectangle, so a rotation left in the file would turn it
    // wrongly.
    xml.current.firstChildElement(QStringLiteral("OutputRect"))
        .setAttribute(QStringLiteral("orientation"), QStringLiteral("0"));
    writePoints(xml, QStringLiteral("OutputRect"), patch.output);

    const auto inWarper = xml.enterGroup(QStringLiteral("Warper"));
    {
        // This scope has its own block so that the cursor is back on "Warper" before the
        // parameters below are looked up there.
        const auto inBezierWarper = xml.enterGroup(QStringLiteral("BezierWarper"));
        xml.current.setAttribute(QStringLiteral("controlWidth"), QString::number(patch.controlWidth));
        xml.current.setAttribute(QStringLiteral("controlHeight"), QString::number(patch.controlHeight));
        xml.ensureTag(QStringLiteral("vertices"));
        writePoints(xml, QStringLiteral("vertices"), patch.vertices);
    }
    // Switches an existing point mode to Bezier, matching the control grid written above. A slice
    // without this parameter group or choice gets none added.
    if (const auto inParams = enterParams(xml, QStringLiteral("Warper"))) {
        const QString tag = QStringLiteral("ParamChoice");
        for (QDomElement e = xml.current.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
            if (e.attribute(QStringLiteral("name")) == QLatin1String("Point Mode")) {
                e.setAttribute(QStringLiteral("value"), QStringLiteral("PM_BEZIER"));
                break;
            }
    }
}

// True only when every projector was patched into at least one slice and the file was saved. A
// projector that cannot be exported is skipped, while the others are still written.
bool ResolumeExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    SorelProject& p = *project_;
    // The setters do no range check of their own, so it is made here, before the values become
    // exponents of the grid size.
    if (subdivisionX < 0 || subdivisionX > kMaxSubdivision || subdivisionY < 0
        || subdivisionY > kMaxSubdivision)
        return fail(QStringLiteral("Resolume: subdivision %1 x %2 lies outside 0 to %3; %4 is not written.")
                        .arg(subdivisionX)
                        .arg(subdivisionY)
                        .arg(kMaxSubdivision)
                        .arg(exportPath));
    if (exportPath.isEmpty())
        return fail(QStringLiteral("Resolume: no advanced-output file is named; nothing is written."));

    // records, mappings and sliceInfos share one index from here on. Each mapping is fetched once
    // and serves both the rotation question and the patches.
    const std::vector<ProjectorData> records = p.projectors;
    std::vector<MappingData> mappings;
    mappings.reserve(records.size());
    for (const ProjectorData& record : records)
        mappings.push_back(p.getMappingData(record.num));
    // Asked once, at the first rotated cutting, and before the file is opened, so declining
    // changes nothing.
    if (mode == Mode2D)
        for (const MappingData& data : mappings)
            if (data.angle != 0.0) {
                if (UserPrompt::ask(UserPrompt::Icon::Warning, tr("Resolume Exporter"),
                        tr("Unrotated cutting required. Please layout cutting rectangles properly.\nDo you "
                           "want to continue export?"),
                        UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel)
                    != UserPrompt::Ok)
                    return false;
                break;
            }

    // Only a path with no file starts a new document: the file is the integrator's show set-up.
    qtXmlSettings xml;
    QByteArray original;
    const QFileInfo info(exportPath);
    // exists() is false for a link whose target is gone. Counting such a link as existing makes
    // the open below fail and refuse, instead of starting a new document at that path.
    const bool existed = info.exists() || info.isSymLink();
    if (existed) {
        const auto refuse = [&](const QString& reason) {
            return fail(QStringLiteral("Resolume: %1 is left unchanged: %2.").arg(exportPath, reason));
        };
        if (info.isDir())
            return refuse(QStringLiteral("it is a folder"));
        QFile file(exportPath);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(file.errorString());
        // The raw bytes are kept for the backup, since the parsed document is modified in memory
        // from here on.
        original = file.readAll();
        // readAll() returns no status, so a read that broke off shows only in error().
        if (file.error() != QFileDevice::NoError)
            return refuse(file.errorString());
        file.close();
        if (!xml.loadFile(exportPath, false))
            return refuse(QStringLiteral("it is no well-formed XML document without entity declarations"));
    } else {
        xml.CreateDocument(QStringLiteral("XmlState"), QStringLiteral("1.0"));
        xml.root.setAttribute(QStringLiteral("name"), QStringLiteral("orvanta"));
    }

    // With any other root element, "screens" is looked up directly beneath it. The cursor then
    // stays on "screens" for the rest of the run.
    if (xml.root.tagName() == QLatin1String("XmlState"))
        xml.pushGroup(QStringLiteral("ScreenSetup"));
    xml.pushGroup(QStringLiteral("screens"));
    const QString screenTag = QStringLiteral("Screen");
    // Screens are added only when the document has none, one per projector; existing screens are
    // neither counted nor renamed.
    if (xml.getNumTags(screenTag) == 0)
        for (const ProjectorData& record : records) {
            const auto inScreen = xml.enterNew(screenTag);
            QDomElement screen = inScreen.element();
            screen.setAttribute(QStringLiteral("name"), QString::fromStdString(record.name));
        }

    // Neighbouring cubic Bezier segments share an end point, so 2^n segments need 3 × 2^n + 1
    // control points: 4 for subdivision 0, 49 for subdivision 4.
    const int cw = int(3.0 * std::pow(2.0, subdivisionX) + 1.0);
    const int ch = int(3.0 * std::pow(2.0, subdivisionY) + 1.0);
    bool ok = true;
    QStringList missing, available;
    for (int i = 0; i < int(records.size()); ++i) {
        const ProjectorData& record = records[size_t(i)];
        const MappingData& data = mappings[size_t(i)];
        const QString why = missingInput(p, i, data);
        if (!why.isEmpty()) {
            ok = fail(QStringLiteral(
                "Resolume: projector %1 (\"%2\") %3; its slices in %4 keep what the file holds.")
                          .arg(record.num)
                          .arg(QString::fromStdString(record.name), why, exportPath));
            // The remaining projectors still get their turn; ok already holds the failure.
            continue;
        }
        const SliceInfo& row = sliceInfos[size_t(i)];

        Patch patch;
        if (mode == Mode2D) {
            int srcW = srcResX, srcH = srcResY;
            // Each side falls back separately: with 1920 x 0 the width stays 1920 and only the
            // height comes from the shading info. missingInput() has made sure that the pointer is
            // there.
            if (srcW <= 0 || srcH <= 0) {
                const ShadingInfo* shading = p.shadingInfos[size_t(p.mappingIndexOf(record.num))];
                if (srcW <= 0)
                    srcW = shading->sourceWidth;
                if (srcH <= 0)
                    srcH = shading->sourceHeight;
            }
            patch.inputRect = true;
            patch.orientation = math::degToRadPiFirst(data.angle);
            // Scales the corners to source pixels: x = 0.25 at a width of 1920 becomes 480.
            for (size_t c = 0; c < 4; ++c)
                patch.input.emplace_back(real(data.corners[c].x * srcW), real(data.corners[c].y * srcH));
        }
        // An offset of (1920, 0) with a 1920 x 1080 projector gives (1920, 0), (3840, 0), (3840,
        // 1080), (1920, 1080). The corner order must stay as it is, going round the rectangle.
        const int x0 = row.outputX, y0 = row.outputY;
        for (const auto& corner :
            { std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(1, 1), std::make_pair(0, 1) })
            patch.output.emplace_back(QString::number(x0 + corner.first * record.res_x),
                QString::number(y0 + corner.second * record.res_y));
        patch.controlWidth = cw;
        patch.controlHeight = ch;
        std::vector<Avec2<double>> grid;
        // These modes warp the whole unit square; the other branch warps only the projector's
        // cutting rectangle, given by centre, angle and size.
        if (mode == ModeProjectionMapping || mode == Mode3D) {
            const math::Interpolation* warp = mode == Mode3D ? p.getTransformationCamToProj(record.num)
                                                             : p.getTransformationIdealToProj(record.num);
            WarpingGenerator::generateUVWarpingBasic(
                cw, ch, 0, warp, grid, Avec2<double>(0, 0), Avec2<double>(1, 1));
        } else {
            std::vector<Avec2<double>> unit;
            WarpingGenerator::generateVertexWarpingCutted(cw, ch, Avec2<double>(data.centreX, data.centreY),
                data.angle, Avec2<double>(data.width, data.height), data.imageToProj.get(), grid, unit,
                Avec2<double>(1, 1));
        }
        // Uses the same resolution and offset as the output rectangle, so both lie in one pixel
        // space: g.x = 0.5 at 1920 pixels with offset 1920 gives 2880.
        for (const Avec2<double>& g : grid)
            patch.vertices.emplace_back(real(g.x * record.res_x + x0), real(g.y * record.res_y + y0));

        // Collects slice names for the message in case this projector's slice is not found.
        QStringList seen;
        bool found = false;
        // One pass over screens and slices: entering each by its index would walk its siblings again.
        xml.forEachTag(screenTag, [&](int, const QDomElement&) {
            const auto inLayers = xml.enterGroup(QStringLiteral("layers"));
            // Each screen is searched, and a slice of the row's name patched in every one that has it.
            bool patched = false;
            xml.forEachTag(QStringLiteral("Slice"), [&](int, const QDomElement&) {
                // Only the first slice of that name in a screen is patched; the walk goes on, but
                // later slices return here.
                if (patched)
                    return;
                QString name;
                if (const auto inParams = enterParams(xml, QStringLiteral("Common"))) {
                    const QString tag = QStringLiteral("Param");
                    for (QDomElement e = xml.current.firstChildElement(tag); !e.isNull();
                         e = e.nextSiblingElement(tag))
                        if (e.attribute(QStringLiteral("name")) == QLatin1String("Name")) {
                            name = e.attribute(QStringLiteral("value"));
                            break;
                        }
                }
                // A slice without a "Name" parameter is listed with an empty name.
                seen << name;
                if (name == row.name) {
                    patchSlice(xml, patch);
                    // patched ends the search in this screen alone, found records a match anywhere
                    // in the document.
                    patched = found = true;
                }
            });
        });
        if (!found) {
            missing << row.name;
            // Assigned, not appended: a failed search has visited every slice, and patching
            // changes no names, so each failure yields the same list.
            available = seen;
        }
    }

    // One message for all projectors. It does not stop the export: the slices that were found are
    // still saved below, and only the result turns false.
    if (!missing.isEmpty()) {
        QString text = tr("Unable to find following slices:\n");
        for (const QString& name : missing)
            text += name + QStringLiteral("; ");
        text += QStringLiteral("\nAvailable slices:\n");
        for (const QString& name : available)
            text += name + QStringLiteral("; ");
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Resolume Exporter"), text);
        ok = false;
    }

    // The file as loaded is kept beside the patched one: a wrong slice table must not cost the show.
    if (existed
        && !ExportFile::write(exportPath + QStringLiteral(".bak"), original, "Resolume: backup not opened"))
        return fail(QStringLiteral("Resolume: the backup %1.bak could not be written; %1 is not saved.")
                        .arg(exportPath));
    // A new document gets here without a backup, as there was no earlier content to keep.
    if (!xml.saveFile(exportPath, false))
        return fail(QStringLiteral("Resolume: %1 could not be written.").arg(exportPath));
    // False at this point means that the file was saved but lacks the patch of at least one
    // projector.
    return ok;
}
