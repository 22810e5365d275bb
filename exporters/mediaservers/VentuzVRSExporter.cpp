/*
 * Samples a refined warp grid for each projector and stores it, base64 encoded, as a layer in an
 * existing or new render setup XML file. run() drives the export: it checks the file name, loads
 * or creates the document, then takes each projector through sampleGrid(), pointList() and
 * systemId() and attaches the result to the matching output. One save follows the loop, and only
 * when at least one layer was set. The class also keeps outputInfos as long as the highest
 * projector number demands, because systemId() uses that number as its index.
 */
#include "exporters/mediaservers/VentuzVRSExporter.h"

#include "core/database/ProjectorData.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"
#include "exporters/mediaservers/VentuzExporter.h"
#include "exporters/mediaservers/widgets/VentuzVRSEditor.h"

#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

using amath::Avec2;

namespace {

const char* const kTitle = QT_TRANSLATE_NOOP("VentuzVRSExporter", "Ventuz Exporter");
const char* const kRenderSetupNamespace = "http://www.ventuz.com/RenderSetup/1.0/";
// Record size in bytes: four characters and a 32-bit 1 make 8, four floats 16, the padding 12, two
// 32-bit values 8 and one closing byte 1, 45 in all. pointList() derives its buffer size and its
// limit from it, so a changed record layout must change it too.
constexpr int kRecordBytes = 45;

void warnProjector(int number, const QString& what)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Ventuz VRS, projector %1: %2").arg(number).arg(what);
}

// QDomElement copies refer to the same node, so a parent passed by value still changes the
// document, and the returned handle can be edited in place.
QDomElement firstOrNewChild(QDomDocument& document, QDomElement parent, const QString& name)
{
    QDomElement child = parent.firstChildElement(name);
    if (child.isNull())
        child = parent.appendChild(document.createElement(name)).toElement();
    return child;
}

// The last output carrying the id, as the render setup may list one id twice; a new one when none.
QDomElement outputFor(QDomDocument& document, QDomElement shaping, const QString& systemId)
{
    const QString key = QStringLiteral("SystemId");
    QDomElement found;
    for (QDomElement e = shaping.firstChildElement(QStringLiteral("Output")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Output")))
        if (e.attribute(key) == systemId)
            found = e;
    if (found.isNull()) {
        found = shaping.appendChild(document.createElement(QStringLiteral("Output"))).toElement();
        found.setAttribute(key, systemId);
    }
    return found;
}

void appendUint32(QByteArray& bytes, quint32 value)
{
    // Converted first, so the file holds the same bytes on a big-endian host.
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), 4);
}

void appendFloat(QByteArray& bytes, double value)
{
    // Narrowed to 32 bits before copying; memcpy takes the bit pattern without the undefined
    // behaviour of reading a float through an integer pointer.
    const float single = float(value);
    quint32 bits = 0;
    std::memcpy(&bits, &single, 4);
    appendUint32(bytes, bits);
}

void appendMagic(QByteArray& bytes)
{
    bytes.append("Poin", 4);
    appendUint32(bytes, 1);
}

} // namespace

VentuzVRSExporter::VentuzVRSExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    if (project)
        connect(
            project, &SorelProjectBase::databaseChanged, this, &VentuzVRSExporter::onProjectorCountChanged);
    // The signal reports later changes only, so the list is sized once here for the projectors
    // already present.
    onProjectorCountChanged();
}

VentuzVRSExporter::~VentuzVRSExporter() = default;

void VentuzVRSExporter::setVRSFileName(QString value)
{
    change(vrsFileName, value);
}

void VentuzVRSExporter::setOutputInfos(QStringList value)
{
    change(outputInfos, value);
}

void VentuzVRSExporter::onProjectorCountChanged()
{
    // Entry n is projector n's id, so the list reaches the largest number even where numbers are
    // missing; a count-sized list would leave the highest projectors on their defaults.
    int n = 0;
    // Numbers 0, 1 and 4 give 5 entries; a negative number counts as -1 and adds none.
    if (project)
        for (const ProjectorData& record : project->projectors)
            n = std::max(n, std::max(record.num, -1) + 1);
    // Returning early keeps settingsChanged quiet for database changes that leave the length
    // alone. Shrinking drops ids from the end, so a number that comes back later starts with an
    // empty entry.
    if (outputInfos.size() == n)
        return;
    while (outputInfos.size() > n)
        outputInfos.removeLast();
    while (outputInfos.size() < n)
        outputInfos.append(QString());
    emit settingsChanged();
}

QString VentuzVRSExporter::systemId(int number) const
{
    // The range test covers a list shorter than the projector numbers, as one read from XML can
    // be. Without an entry of its own, number 3 gives "1.1.4".
    if (number >= 0 && number < outputInfos.size() && !outputInfos[number].isEmpty())
        return outputInfos[number];
    return QStringLiteral("1.1.%1").arg(number + 1);
}

void VentuzVRSExporter::readFromXML(qtXmlSettings& settings)
{
    vrsFileName = settings.getValue(QStringLiteral("vrsFileName"), QString());
    outputInfos.clear();
    // The callback ignores its integer argument, so the order in which rows arrive decides which
    // projector number an id belongs to. A row without the attribute becomes an empty entry and so
    // means the default.
    readRowGroup(settings, QStringLiteral("outputInfos"), QStringLiteral("outputInfo"),
        [&](int, const QDomElement& e) { outputInfos.append(e.attribute(QStringLiteral("systemId"))); });
}

void VentuzVRSExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("vrsFileName"), vrsFileName);
    writeRowGroup(settings, QStringLiteral("outputInfos"), QStringLiteral("outputInfo"), outputInfos,
        [](QDomElement& e, const QString& id) { e.setAttribute(QStringLiteral("systemId"), id); });
}

QWidget* VentuzVRSExporter::getControlWidget()
{
    return new VentuzVRSEditor(this, nullptr);
}

QByteArray VentuzVRSExporter::pointList(const std::vector<Avec2<double>>& positions,
    const std::vector<Avec2<double>>& uvs, int columns, int rows, int resX, int resY)
{
    if (columns < 1 || rows < 1)
        return QByteArray();
    const size_t count = size_t(columns) * size_t(rows);
    // The limit keeps the byte size within int: INT32_MAX / 45 is 47721858 records, which with the
    // 12 header bytes take 2147483622 bytes, still below 2147483647.
    if (positions.size() < count || uvs.size() < count || count > size_t(INT32_MAX / kRecordBytes))
        return QByteArray();
    QByteArray bytes;
    bytes.reserve(int(12 + kRecordBytes * count));
    appendMagic(bytes);
    appendUint32(bytes, quint32(qint32(count)));
    const QByteArray padding(12, '\0');
    for (size_t k = 0; k < count; ++k) {
        appendMagic(bytes);
        appendFloat(bytes, positions[k].x * resX);
        appendFloat(bytes, positions[k].y * resY);
        appendFloat(bytes, uvs[k].x);
        appendFloat(bytes, uvs[k].y);
        bytes.append(padding);
        appendUint32(bytes, 5);
        appendUint32(bytes, 5);
        bytes.append('\0');
    }
    return bytes;
}

bool VentuzVRSExporter::sampleGrid(SorelProject* project_, const ProjectorData& record,
    std::vector<Avec2<double>>& positions, std::vector<Avec2<double>>& uvs, int& columns, int& rows) const
{
    // Reads columns and rows by reference, so both must be set before the call. The missing
    // function is tested first, which keeps it to one warning per projector.
    const auto sampled = [&](const math::Interpolation* function) {
        if (!function) {
            warnProjector(record.num, QStringLiteral("no warp function; its layer is left out."));
            return false;
        }
        if (columns < 1 || rows < 1) {
            warnProjector(record.num,
                QStringLiteral("a warp grid of %1 x %2 has no points; its layer is left out.")
                    .arg(columns)
                    .arg(rows));
            return false;
        }
        return true;
    };
    if (mode == Mode2D) {
        // Kept alive until the generator returns, because the raw function pointer handed over is
        // owned through this object.
        const MappingData mapping = project_->getMappingData(record.num);
        // Each cell is split into three per direction, giving 3 * (n - 1) + 1 points: 5 columns
        // become 13. A size of 0 gives -2, which sampled() rejects.
        columns = 3 * mapping.gridColumns - 2;
        rows = 3 * mapping.gridRows - 2;
        if (!sampled(mapping.imageToProj.get()))
            return false;
        WarpingGenerator::generateVertexWarpingCutted(columns, rows,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), positions, uvs,
            Avec2<double>(1, 1));
        return true;
    }
    // The 3D grid is square, sized by the columns alone.
    columns = rows = 3 * record.dim_x - 2;
    const math::Interpolation* function = project_->getTransformationCamToProj(record.num);
    if (!sampled(function))
        return false;
    // Regular grid points go into uvs and the function's results into positions, so the two lists
    // stand in the opposite order to the 2D call.
    WarpingGenerator::generateUVWarpingBasic(
        columns, rows, 0, function, uvs, positions, Avec2<double>(0, 0), Avec2<double>(1, 1));
    return true;
}

bool VentuzVRSExporter::run(SorelProject* project_)
{
    const std::vector<ProjectorData> none;
    const std::vector<ProjectorData>& projectors = project_ ? project_->projectors : none;
    if (mode == Mode2D && project_ && !VentuzExporter::acceptRotatedCutting(*project_))
        return false;
    if (vrsFileName.isEmpty()) {
        UserPrompt::ask(
            UserPrompt::Icon::Warning, tr(kTitle), tr("A valid VRS file must be defined for patching."));
        return false;
    }
    if (projectors.empty())
        return true;

    // The setup is the user's own file: one that exists but cannot be taken as it is stays untouched,
    // never replaced by a new document.
    qtXmlSettings setup;
    const QFileInfo info(vrsFileName);
    // exists() is false for a link whose target is missing; isSymLink() sends such a path to the
    // load, where it fails, instead of starting a new document.
    if (info.exists() || info.isSymLink()) {
        if (!setup.loadFile(vrsFileName, false)) {
            const QString reason = QFile(vrsFileName).open(QIODevice::ReadOnly)
                ? QStringLiteral("it is not well-formed XML or declares entities")
                : QStringLiteral("it cannot be read");
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Ventuz VRS: %1 is left unchanged: %2.").arg(vrsFileName, reason);
            return false;
        }
    } else
        setup.CreateDocument(QStringLiteral("RenderSetup"), QLatin1String(kRenderSetupNamespace));

    // Patched in memory and saved once, so a failed save leaves the previous setup whole.
    bool complete = true;
    bool patched = false;
    QDomElement shaping;
    for (const ProjectorData& record : projectors) {
        std::vector<Avec2<double>> positions, uvs;
        int columns = 0, rows = 0;
        if (!sampleGrid(project_, record, positions, uvs, columns, rows)) {
            complete = false;
            continue;
        }
        const QByteArray points = pointList(positions, uvs, columns, rows, record.res_x, record.res_y);
        if (points.isEmpty()) {
            warnProjector(record.num, QStringLiteral("the warp grid came out short; its layer is left out."));
            complete = false;
            continue;
        }
        // Looked up or created on first use, so a run in which no projector could be sampled adds
        // nothing to the tree.
        if (shaping.isNull())
            shaping = firstOrNewChild(setup.document, setup.root, QStringLiteral("Shaping"));
        QDomElement output = outputFor(setup.document, shaping, systemId(record.num));
        QDomElement group = firstOrNewChild(setup.document, output, QStringLiteral("WarpGroup"));
        // The last layer is reused, so a second run overwrites the attributes set before instead
        // of piling up layers; other layers in the group stay.
        QDomElement layer = group.lastChildElement(QStringLiteral("Layer"));
        if (layer.isNull())
            layer = group.appendChild(setup.document.createElement(QStringLiteral("Layer"))).toElement();
        // The sizes count cells rather than points: 13 columns are written as 12.
        layer.setAttribute(QStringLiteral("SizeX"), columns - 1);
        layer.setAttribute(QStringLiteral("SizeY"), rows - 1);
        layer.setAttribute(QStringLiteral("BinaryPoints"), QString::fromLatin1(points.toBase64()));
        patched = true;
    }
    // With no layer patched the file is neither created nor rewritten, and complete is already
    // false by then.
    if (patched && !setup.saveFile(vrsFileName, false)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Ventuz VRS: %1 could not be written; the previous file is kept.")
                   .arg(vrsFileName);
        return false;
    }
    return complete;
}
