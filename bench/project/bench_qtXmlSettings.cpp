// Loading and saving long lists of the settings store (the capture positions of a project and an
// exporter's unit table) against a peer that reads the same values from the same text into plain
// structs with QXmlStreamReader and writes the same document with QXmlStreamWriter; the run skips
// with an error unless the peer's values and saved text equal ours. Ours is timed over what a user
// meets: text to objects (the store's plain load, then readFromXML) and objects to text (writeToXML,
// then the serialisation saveFile writes), as the peer is; the file write itself is left out of both.
// The *Dom forms time our step between document and objects alone, against the same peer. One thread.
#include "core/camera/CameraIdentifier.h"
#include "core/database/DbCamera.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "exporters/warpunits/CalibreExporter.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>
#include <memory>

namespace {

void setDocument(qtXmlSettings& settings, const QString& text)
{
    settings.document.setContent(text);
    settings.root = settings.document.documentElement();
    settings.toRoot();
}

// A project with n capture positions and a camera database, saved once into its settings store: the
// document a load reads.
SorelProjectKestrel& projectWith(int n)
{
    benchApplication();
    static std::map<int, std::unique_ptr<SorelProjectKestrel>> projects;
    std::unique_ptr<SorelProjectKestrel>& slot = projects[n];
    if (slot)
        return *slot;
    const QString name = QStringLiteral("positions%1").arg(n);
    const QString folder = QDir(benchFolder().path()).filePath(name);
    SorelProjectBase::createProjectPathStruct(benchFolder().path(), name);
    QDir(folder).mkpath(QStringLiteral("camera"));
    {
        DbCamera cameras;
        cameras.openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz")));
        cameras.create();
    }
    slot = std::make_unique<SorelProjectKestrel>();
    slot->create(folder, name, 2, {}, QStringLiteral("camera.dbz"));
    for (int i = 0; i < n; ++i) {
        auto* position = new HvlCapturePosition(slot.get());
        position->project = slot.get();
        position->num = i;
        position->rotationUnitInfo.heading = i % 360;
        position->rotationUnitInfo.pitch = i % 90 - 45;
        slot->positions.push_back(position);
    }
    slot->settings.toRoot();
    slot->writeToXML(slot->settings);
    return *slot;
}

// An exporter element with n rows in its unit table.
QString unitsDocument(int n)
{
    QString text = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><project><exporter><wus>");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("<wu ip=\"10.0.%1.%2\" upload=\"%3\" num=\"%4\"/>")
                    .arg(i / 256 % 256)
                    .arg(i % 256)
                    .arg(i % 2)
                    .arg(i);
    return text + QStringLiteral("</wus></exporter></project>");
}

QString writeFixture(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(benchFolder().path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The peer's copy of a document as the store's serialiser lays it out (one space per level,
// white-space-only text dropped), except the elements take(reader, writer) rewrites: it is called at
// every start tag and returns whether it consumed that element.
template <typename Take> QByteArray streamCopy(const QByteArray& text, Take take)
{
    QXmlStreamReader reader(text);
    // Into text, encoded once at the end: a writer on bytes encodes every piece as it goes.
    QString out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormattingIndent(1);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeProcessingInstruction(
                QStringLiteral("xml"), QStringLiteral("version='1.0' encoding='UTF-8'"));
            writer.setAutoFormatting(
                true); // from here on: formatted before the declaration, it opens with a blank line
            break;
        case QXmlStreamReader::StartElement:
            if (!take(reader, writer))
                writer.writeCurrentToken(reader);
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                writer.writeCurrentToken(reader);
            break;
        case QXmlStreamReader::Invalid:
            return QByteArray();
        default:
            writer.writeCurrentToken(reader);
        }
    }
    return out.toUtf8();
}

struct PeerPosition
{
    int num = -1;
    HvlCapturePosition::RotationUnitInfo unit;
};

// The children of the element at the reader, each handed to read(name) at its start tag.
template <typename Read> void readChildren(QXmlStreamReader& reader, Read read)
{
    while (reader.readNextStartElement())
        read(reader.name());
}

PeerPosition readPeerPosition(QXmlStreamReader& reader)
{
    PeerPosition p;
    readChildren(reader, [&](const QStringRef& name) {
        if (name == QLatin1String("num"))
            p.num = qtXmlSettings::parseInt(reader.readElementText());
        else if (name == QLatin1String("rotationUnitInfo"))
            readChildren(reader, [&](const QStringRef& field) {
                const QString text = reader.readElementText();
                if (field == QLatin1String("num"))
                    p.unit.num = qtXmlSettings::parseInt(text);
                else if (field == QLatin1String("heading"))
                    p.unit.heading = qtXmlSettings::parseDouble(text);
                else if (field == QLatin1String("pitch"))
                    p.unit.pitch = qtXmlSettings::parseDouble(text);
            });
        else
            reader.skipCurrentElement();
    });
    return p;
}

QByteArray peerPositions(const QByteArray& text, std::vector<PeerPosition>& positions)
{
    positions.clear();
    return streamCopy(text, [&](QXmlStreamReader& reader, QXmlStreamWriter& writer) {
        if (reader.name() != QLatin1String("POSITIONS"))
            return false;
        readChildren(reader, [&](const QStringRef& name) {
            if (name != QLatin1String("POSITION")) {
                reader.skipCurrentElement();
                return;
            }
            const PeerPosition p = readPeerPosition(reader);
            if (p.num >= 0)
                positions.push_back(p);
        });
        writer.writeStartElement(QStringLiteral("POSITIONS"));
        for (const PeerPosition& p : positions) {
            writer.writeStartElement(QStringLiteral("POSITION"));
            writer.writeTextElement(QStringLiteral("num"), QString::number(p.num));
            writer.writeStartElement(QStringLiteral("rotationUnitInfo"));
            writer.writeTextElement(QStringLiteral("num"), QString::number(p.unit.num));
            writer.writeTextElement(QStringLiteral("heading"), qtXmlSettings::formatDouble(p.unit.heading));
            writer.writeTextElement(QStringLiteral("pitch"), qtXmlSettings::formatDouble(p.unit.pitch));
            writer.writeEndElement();
            writer.writeEndElement();
        }
        writer.writeEndElement();
        return true;
    });
}

// The DOM serialiser writes an element's attributes in the order of its hash of them, so the peer
// asks a hash of the same names, set in the same order, once.
QStringList attributeOrder(const QStringList& names)
{
    QHash<QString, int> hash;
    for (const QString& name : names)
        hash.insert(name, 0);
    return hash.keys();
}

QByteArray peerUnitRows(const QByteArray& text, std::vector<CalibreExporter::WUInfo>& rows)
{
    rows.clear();
    return streamCopy(text, [&](QXmlStreamReader& reader, QXmlStreamWriter& writer) {
        if (reader.name() != QLatin1String("wus"))
            return false;
        readChildren(reader, [&](const QStringRef& name) {
            if (name == QLatin1String("wu")) {
                const QXmlStreamAttributes a = reader.attributes();
                CalibreExporter::WUInfo row;
                if (a.hasAttribute(QLatin1String("ip")))
                    row.ip = a.value(QLatin1String("ip")).toString();
                row.upload = !a.hasAttribute(QLatin1String("upload"))
                    || qtXmlSettings::parseInt(a.value(QLatin1String("upload")).toString()) != 0;
                row.num = qtXmlSettings::parseInt(a.value(QLatin1String("num")).toString());
                rows.push_back(row);
            }
            reader.skipCurrentElement();
        });
        static const QStringList order
            = attributeOrder({ QStringLiteral("ip"), QStringLiteral("upload"), QStringLiteral("num") });
        writer.writeStartElement(QStringLiteral("wus"));
        for (const CalibreExporter::WUInfo& row : rows) {
            writer.writeEmptyElement(QStringLiteral("wu"));
            for (const QString& name : order)
                writer.writeAttribute(name,
                    name == QLatin1String("ip")        ? row.ip
                        : name == QLatin1String("num") ? QString::number(row.num)
                                                       : QString::number(row.upload ? 1 : 0));
        }
        writer.writeEndElement();
        return true;
    });
}

bool samePositions(const std::vector<HvlCapturePosition*>& ours, const std::vector<PeerPosition>& peer)
{
    return std::equal(ours.begin(), ours.end(), peer.begin(), peer.end(),
        [](const HvlCapturePosition* a, const PeerPosition& b) {
            return a->num == b.num && a->rotationUnitInfo.num == b.unit.num
                && a->rotationUnitInfo.heading == b.unit.heading && a->rotationUnitInfo.pitch == b.unit.pitch;
        });
}

bool sameRows(
    const std::vector<CalibreExporter::WUInfo>& ours, const std::vector<CalibreExporter::WUInfo>& peer)
{
    return std::equal(ours.begin(), ours.end(), peer.begin(), peer.end(),
        [](const CalibreExporter::WUInfo& a, const CalibreExporter::WUInfo& b) {
            return a.num == b.num && a.ip == b.ip && a.upload == b.upload;
        });
}

// Ours, as a user meets it: the plain file loaded and read into the project, written back and serialised.
QByteArray oursPositions(SorelProjectKestrel& project, const QString& path)
{
    project.settings.loadFile(path, false);
    project.readFromXML(project.settings);
    project.settings.toRoot();
    project.writeToXML(project.settings);
    return project.settings.document.toByteArray(1);
}

// The saved text of a project with n positions, in a file of the benchmark folder.
const QString& positionsFile(int n)
{
    static std::map<int, QString> paths;
    QString& path = paths[n];
    if (path.isEmpty()) {
        // As ours saves what it loaded: a freshly made project saves some defaults otherwise.
        const QString name = QStringLiteral("positions%1.xml").arg(n);
        path = writeFixture(name, projectWith(n).settings.document.toByteArray(1));
        path = writeFixture(name, oursPositions(projectWith(n), path));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return path;
}

void BM_PositionsLoadSave(benchmark::State& state)
{
    SorelProjectKestrel& project = projectWith(int(state.range(0)));
    const QString& path = positionsFile(int(state.range(0)));
    QByteArray saved;
    for (auto _ : state) {
        saved = oursPositions(project, path);
        state.PauseTiming();
        // The positions a load replaces are deleted later, by the event loop; not part of the load.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    std::vector<PeerPosition> peer;
    if (project.positions.size() != size_t(state.range(0)))
        state.SkipWithError("positions lost");
    else if (peerPositions(readAll(path), peer) != saved || !samePositions(project.positions, peer))
        state.SkipWithError("the peer reads or writes otherwise");
    state.counters["positions"] = double(project.positions.size());
}

// Our step between document and objects alone: readFromXML and writeToXML on the loaded document.
void BM_PositionsLoadSaveDom(benchmark::State& state)
{
    SorelProjectKestrel& project = projectWith(int(state.range(0)));
    project.settings.loadFile(positionsFile(int(state.range(0))), false);
    for (auto _ : state) {
        project.settings.toRoot();
        project.readFromXML(project.settings);
        project.settings.toRoot();
        project.writeToXML(project.settings);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (project.positions.size() != size_t(state.range(0)))
        state.SkipWithError("positions lost");
    state.counters["positions"] = double(project.positions.size());
}

void BM_PositionsPeer(benchmark::State& state)
{
    SorelProjectKestrel& project = projectWith(int(state.range(0)));
    const QString& path = positionsFile(int(state.range(0)));
    std::vector<PeerPosition> positions;
    QByteArray saved;
    for (auto _ : state)
        saved = peerPositions(readAll(path), positions);
    if (saved != oursPositions(project, path) || !samePositions(project.positions, positions))
        state.SkipWithError("the peer reads or writes otherwise");
    state.counters["positions"] = double(positions.size());
}

// The unit table as ours saves it, in a file of the benchmark folder.
const QString& unitRowsFile(int n)
{
    static std::map<int, QString> paths;
    QString& path = paths[n];
    if (path.isEmpty()) {
        benchApplication();
        qtXmlSettings settings;
        setDocument(settings, unitsDocument(n));
        CalibreExporter exporter(nullptr, nullptr, Exporter::Mode3D);
        {
            const auto inExporter = settings.enter(QStringLiteral("exporter"));
            exporter.readFromXML(settings);
            exporter.writeToXML(settings);
        }
        path = writeFixture(QStringLiteral("units%1.xml").arg(n), settings.document.toByteArray(1));
    }
    return path;
}

QByteArray oursUnitRows(qtXmlSettings& settings, CalibreExporter& exporter, const QString& path)
{
    settings.loadFile(path, false);
    {
        const auto inExporter = settings.enter(QStringLiteral("exporter"));
        exporter.readFromXML(settings);
        exporter.writeToXML(settings);
    }
    return settings.document.toByteArray(1);
}

void BM_UnitRowsLoadSave(benchmark::State& state)
{
    const QString& path = unitRowsFile(int(state.range(0)));
    qtXmlSettings settings;
    CalibreExporter exporter(nullptr, nullptr, Exporter::Mode3D);
    QByteArray saved;
    for (auto _ : state)
        saved = oursUnitRows(settings, exporter, path);
    std::vector<CalibreExporter::WUInfo> peer;
    if (exporter.warpUnitInfos.size() != size_t(state.range(0)))
        state.SkipWithError("rows lost");
    else if (peerUnitRows(readAll(path), peer) != saved || !sameRows(exporter.warpUnitInfos, peer))
        state.SkipWithError("the peer reads or writes otherwise");
    state.counters["rows"] = double(exporter.warpUnitInfos.size());
}

void BM_UnitRowsLoadSaveDom(benchmark::State& state)
{
    qtXmlSettings settings;
    settings.loadFile(unitRowsFile(int(state.range(0))), false);
    CalibreExporter exporter(nullptr, nullptr, Exporter::Mode3D);
    for (auto _ : state) {
        {
            const auto inExporter = settings.enter(QStringLiteral("exporter"));
            exporter.readFromXML(settings);
        }
        const auto inExporter = settings.enter(QStringLiteral("exporter"));
        exporter.writeToXML(settings);
    }
    if (exporter.warpUnitInfos.size() != size_t(state.range(0)))
        state.SkipWithError("rows lost");
    state.counters["rows"] = double(exporter.warpUnitInfos.size());
}

void BM_UnitRowsPeer(benchmark::State& state)
{
    const QString& path = unitRowsFile(int(state.range(0)));
    std::vector<CalibreExporter::WUInfo> rows;
    QByteArray saved;
    for (auto _ : state)
        saved = peerUnitRows(readAll(path), rows);
    qtXmlSettings settings;
    CalibreExporter exporter(nullptr, nullptr, Exporter::Mode3D);
    if (saved != oursUnitRows(settings, exporter, path) || !sameRows(exporter.warpUnitInfos, rows))
        state.SkipWithError("the peer reads or writes otherwise");
    state.counters["rows"] = double(rows.size());
}

} // namespace

#define LIST_BENCHMARK(name)                                                                                 \
    BENCHMARK(name)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

LIST_BENCHMARK(BM_PositionsLoadSave);
LIST_BENCHMARK(BM_PositionsLoadSaveDom);
LIST_BENCHMARK(BM_PositionsPeer);
LIST_BENCHMARK(BM_UnitRowsLoadSave);
LIST_BENCHMARK(BM_UnitRowsLoadSaveDom);
LIST_BENCHMARK(BM_UnitRowsPeer);
