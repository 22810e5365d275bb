/*
 * Lists the known exporters and creates them by identifier, driven by one static catalogue whose
 * rows hold category, identifier, mode mask, class name, display name and creator. Each factory
 * builds an identifier table from the catalogue and the table-only list. The listing by category
 * walks the rows and applies the mode filter, while getExporter() looks the row up directly and
 * calls its creator with the factory's project and mode, whatever the filter says. A new exporter
 * therefore needs a row here, under a category that categories() names.
 */
#include "exporters/ExporterFactory.h"

#include "core/project/Logging.h"
#include "exporters/Exporter.h"
#include "exporters/general/DDSExporter.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/GenericScriptExporter.h"
#include "exporters/general/MPCDIExporter.h"
#include "exporters/general/Preview3dExporter.h"
#include "exporters/general/SetViewpointExporter.h"
#include "exporters/general/WarpingExporter.h"
#include "exporters/general/WatchoutGenericExporter.h"
#include "exporters/imagegenerators/DrillSimExporter.h"
#include "exporters/imagegenerators/OSCEvenExporter.h"
#include "exporters/imagegenerators/OpticalBlendsExporter.h"
#include "exporters/imagegenerators/SogitecExporter.h"
#include "exporters/imagegenerators/UnityExporter.h"
#include "exporters/imagegenerators/VIGraphSimExporter.h"
#include "exporters/imagegenerators/xPlaneExporter.h"
#include "exporters/mediaservers/CuluxExporter.h"
#include "exporters/mediaservers/MXWendlerExporter.h"
#include "exporters/mediaservers/OstrelExporter.h"
#include "exporters/mediaservers/PixeraExporter.h"
#include "exporters/mediaservers/ResolumeExporter.h"
#include "exporters/mediaservers/ScalableExporter.h"
#include "exporters/mediaservers/SimVisualsExporter.h"
#include "exporters/mediaservers/VWFExporter.h"
#include "exporters/mediaservers/VentuzExporter.h"
#include "exporters/mediaservers/VentuzVRSExporter.h"
#include "exporters/mediaservers/WingsExporter.h"
#include "exporters/mediaservers/orvantaSDKExporter.h"
#include "exporters/warpunits/BarcoExporter.h"
#include "exporters/warpunits/BarcoHDXExporter.h"
#include "exporters/warpunits/BarcoPulseExporter.h"
#include "exporters/warpunits/CalibreExporter.h"
#include "exporters/warpunits/ChristiesExporter.h"
#include "exporters/warpunits/MIPSExporter.h"
#include "exporters/warpunits/NorxeUnifyExporter.h"
#include "exporters/warpunits/OrvantaTarnExporter.h"
#include "exporters/warpunits/Perception3DExporter.h"
#include "exporters/warpunits/WestarWarper4kExporter.h"
#include "exporters/warpunits/ZeissVelvetExporter.h"

namespace {

// Another accepted name for the "Zorbel" row, listed nowhere and absent from the identifier table.
const char* const kOpticalBlendsAlias = "OpticalBlends";
// Has to match a catalogue identifier exactly; otherwise a lookup by the alias ends in null.
const char* const kOpticalBlendsTarget = "Zorbel";

// Merges the identifiers that can be created with those that are only known by name. The set drops
// duplicates and sorts by character code, which fixes the order of the unfiltered listing:
// "3DPerception" comes first and "xPlane" last, since digits sort before capitals and capitals
// before small letters.
std::set<std::string> buildIdTable()
{
    std::set<std::string> ids;
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue())
        ids.insert(row.identifier);
    for (const char* id : ExporterFactory::tableOnlyIdentifiers())
        ids.insert(id);
    return ids;
}

// Compares the whole identifier, case included, and returns the first match, so a second row with
// the same identifier would never be reached. The pointer leads into the static catalogue and
// stays valid while the program runs. The alias is not known here; getExporter() translates it
// beforehand.
const ExporterFactory::CatalogueEntry* findRow(const std::string& id)
{
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue())
        if (id == row.identifier)
            return &row;
    return nullptr;
}

} // namespace

// The order here is the order availableCategories() returns. Each name must be spelled as in the
// catalogue rows, because the two are matched as text: a row under a category missing here could
// still be created by identifier, but no listed category would lead to it. "Legacy" has no row, so
// it appears only when all categories are asked for.
const QStringList& ExporterFactory::categories()
{
    static const QStringList names { QStringLiteral("Automization"), QStringLiteral("Preview"),
        QStringLiteral("General"), QStringLiteral("MediaServers"), QStringLiteral("ImageGenerators"),
        QStringLiteral("WarpSoftware"), QStringLiteral("WarpUnits"), QStringLiteral("Legacy") };
    return names;
}

// Built once, on the first call, and shared by all factories. The number in each row is a mask of
// Exporter::MappingMode values: 7 is 1 + 2 + 4, so 2D, 3D and projection mapping, and 10 is 2 + 8,
// so 3D and the reserved bit. Rows of a category are listed in the order they have here. Projects
// store exporters under their identifier, so changing one means that projects saved with the old
// one no longer find their exporter.
const std::vector<ExporterFactory::CatalogueEntry>& ExporterFactory::catalogue()
{
    // Each exporter's creator is filled in here when its class is built.
    static const std::vector<CatalogueEntry> rows {
        { "Automization", "GenericScript", 7, "GenericScriptExporter", "Generic Script",
            [](SorelProject* p, int) -> Exporter* { return new GenericScriptExporter(nullptr, p); } },
        { "Automization", "SetViewpoint", 6, "SetViewpointExporter", "Set Viewpoint",
            [](SorelProject* p, int m) -> Exporter* { return new SetViewpointExporter(nullptr, p, m); } },
        { "Preview", "Preview", 1, "WarpingExporter", "Preview",
            [](SorelProject* p, int m) -> Exporter* { return new WarpingExporter(nullptr, p, m); } },
        { "Preview", "Preview3d", 6, "Preview3dExporter", "3d preview",
            [](SorelProject* p, int m) -> Exporter* { return new Preview3dExporter(nullptr, p, m); } },
        { "General", "Generic", 7, "GenericExporter", "Generic",
            [](SorelProject* p, int m) -> Exporter* { return new GenericExporter(nullptr, p, m); } },
        { "General", "GenericAdvanced3D", 10, "GenericAdvanced3dExporter", "Generic Advanced 3D",
            [](SorelProject* p, int m) -> Exporter* {
                return new GenericAdvanced3dExporter(nullptr, p, m);
            } },
        { "General", "MPCDI", 15, "MPCDIExporter", "MPCDI",
            [](SorelProject* p, int m) -> Exporter* { return new MPCDIExporter(nullptr, p, m); } },
        { "General", "DDS", 3, "DDSExporter", "Direct Draw Surface",
            [](SorelProject* p, int m) -> Exporter* { return new DDSExporter(nullptr, p, m); } },
        { "General", "Zorbel", 2, "OpticalBlendsExporter", "Zorbel",
            [](SorelProject* p, int m) -> Exporter* { return new OpticalBlendsExporter(30, nullptr, p, m); } },
        { "MediaServers", "MXWendler", 1, "MXWendlerExporter", "MXWendler",
            [](SorelProject* p, int m) -> Exporter* { return new MXWendlerExporter(7, nullptr, p, m); } },
        { "MediaServers", "PandorasBox", 7, "CuluxExporter", "Pandoras Box",
            [](SorelProject* p, int m) -> Exporter* { return new CuluxExporter(5, nullptr, p, m); } },
        { "MediaServers", "Ventuz", 3, "VentuzExporter", "Ventuz",
            [](SorelProject* p, int m) -> Exporter* { return new VentuzExporter(17, nullptr, p, m); } },
        { "MediaServers", "VentuzVRS", 3, "VentuzVRSExporter", "Ventuz VRS",
            [](SorelProject* p, int m) -> Exporter* { return new VentuzVRSExporter(17, nullptr, p, m); } },
        { "MediaServers", "WatchoutGeneric", 7, "WatchoutGenericExporter", "Watchout Generic",
            [](SorelProject* p, int m) -> Exporter* { return new WatchoutGenericExporter(nullptr, p, m); } },
        { "MediaServers", "Wings", 1, "WingsExporter", "Wings",
            [](SorelProject* p, int m) -> Exporter* { return new WingsExporter(33, nullptr, p, m); } },
        { "MediaServers", "Pixera", 5, "PixeraExporter", "Pixera",
            [](SorelProject* p, int m) -> Exporter* { return new PixeraExporter(38, nullptr, p, m); } },
        { "MediaServers", "Resolume", 7, "ResolumeExporter", "Resolume",
            [](SorelProject* p, int m) -> Exporter* { return new ResolumeExporter(39, nullptr, p, m); } },
        { "ImageGenerators", "OSCEven", 2, "OSCEvenExporter", "OSC Even",
            [](SorelProject* p, int m) -> Exporter* { return new OSCEvenExporter(20, nullptr, p, m); } },
        { "ImageGenerators", "DrillSim", 2, "DrillSimExporter", "DrillSim",
            [](SorelProject* p, int m) -> Exporter* { return new DrillSimExporter(21, nullptr, p, m); } },
        { "ImageGenerators", "Sogitec", 2, "SogitecExporter", "Sogitec",
            [](SorelProject* p, int m) -> Exporter* { return new SogitecExporter(27, nullptr, p, m); } },
        { "ImageGenerators", "Unity", 15, "UnityExporter", "Unity",
            [](SorelProject* p, int m) -> Exporter* { return new UnityExporter(35, nullptr, p, m); } },
        { "ImageGenerators", "VIGraphSim", 10, "VIGraphSimExporter", "VI-GraphSim",
            [](SorelProject* p, int m) -> Exporter* { return new VIGraphSimExporter(37, nullptr, p, m); } },
        { "ImageGenerators", "xPlane", 2, "xPlaneExporter", "X-Plane",
            [](SorelProject* p, int m) -> Exporter* { return new xPlaneExporter(43, nullptr, p, m); } },
        { "WarpSoftware", "orvantaSDK", 14, "orvantaSDKExporter", "orvantaSDK",
            [](SorelProject* p, int m) -> Exporter* { return new orvantaSDKExporter(36, nullptr, p, m); } },
        { "WarpSoftware", "ViosoVWF", 255, "VWFExporter", "VIOSO VWF",
            [](SorelProject* p, int m) -> Exporter* { return new VWFExporter(44, nullptr, p, m); } },
        { "WarpSoftware", "SimVisuals", 3, "SimVisualsExporter", "SimVisuals",
            [](SorelProject* p, int m) -> Exporter* { return new SimVisualsExporter(13, nullptr, p, m); } },
        { "WarpSoftware", "Ostrel", 3, "OstrelExporter", "Ostrel",
            [](SorelProject* p, int m) -> Exporter* { return new OstrelExporter(34, nullptr, p, m); } },
        { "WarpSoftware", "ScalableDesktop", 1, "ScalableExporter", "Scalable Desktop",
            [](SorelProject* p, int m) -> Exporter* { return new ScalableExporter(6, nullptr, p, m); } },
        { "WarpUnits", "ProjectionDesignWB", 3, "MIPSExporter", "projectiondesign WB",
            [](SorelProject* p, int m) -> Exporter* { return new MIPSExporter(9, nullptr, p, m); } },
        { "WarpUnits", "Calibre", 3, "CalibreExporter", "calibre",
            [](SorelProject* p, int m) -> Exporter* { return new CalibreExporter(nullptr, p, m); } },
        { "WarpUnits", "Christie", 3, "ChristiesExporter", "Christie",
            [](SorelProject* p, int m) -> Exporter* { return new ChristiesExporter(18, nullptr, p, m); } },
        { "WarpUnits", "Barco", 3, "BarcoExporter", "Barco",
            [](SorelProject* p, int m) -> Exporter* { return new BarcoExporter(nullptr, p, m); } },
        { "WarpUnits", "BarcoHDX", 3, "BarcoHDXExporter", "Barco HDX",
            [](SorelProject* p, int m) -> Exporter* { return new BarcoHDXExporter(nullptr, p, m); } },
        { "WarpUnits", "3DPerception", 3, "Perception3DExporter", "3D-Perception",
            [](SorelProject* p, int m) -> Exporter* { return new Perception3DExporter(28, nullptr, p, m); } },
        { "WarpUnits", "ZeissVelvet", 3, "ZeissVelvetExporter", "Zeiss Velvet",
            [](SorelProject* p, int m) -> Exporter* { return new ZeissVelvetExporter(29, nullptr, p, m); } },
        { "WarpUnits", "BarcoPulse", 3, "BarcoPulseExporter", "Barco Pulse",
            [](SorelProject* p, int m) -> Exporter* { return new BarcoPulseExporter(nullptr, p, m); } },
        { "WarpUnits", "orvantaTarn", 3, "OrvantaTarnExporter", "orvanta Tarn",
            [](SorelProject* p, int m) -> Exporter* { return new OrvantaTarnExporter(40, nullptr, p, m); } },
        { "WarpUnits", "Warper4k", 3, "WestarWarper4kExporter", "Warper4k",
            [](SorelProject* p, int m) -> Exporter* {
                return new WestarWarper4kExporter(41, nullptr, p, m);
            } },
        { "WarpUnits", "NorxeUnify", 3, "NorxeUnifyExporter", "Norxe Unify",
            [](SorelProject* p, int m) -> Exporter* { return new NorxeUnifyExporter(42, nullptr, p, m); } },
    };
    return rows;
}

// These have no catalogue row, so they show up in the unfiltered listing but in no category, and
// getExporter() returns null for them.
const std::vector<const char*>& ExporterFactory::tableOnlyIdentifiers()
{
    // Exporters that have been retired; their identifiers stay known so old lists still name them.
    static const std::vector<const char*> ids { "Watchout4", "Watchout5", "Watchout5.5", "Watchout5.5.1",
        "Watchout6.0.0", "Watchout6.1.1", "ImageAnyPlace", "Sol7", "NThusim", "DLR", "ImmersiveDisplay",
        "Watchout3" };
    return ids;
}

// The mode is handed to the exporters that are created, while the filter only narrows the listings
// by category. A filter of 0 shares no bit with any row and leaves these listings empty.
ExporterFactory::ExporterFactory(SorelProject* project_, QObject* parent, int mode_, int modeFilter_)
    : QObject(parent)
    , project(project_)
    , mode(mode_)
    , modeFilter(modeFilter_)
    , idTable(buildIdTable())
{
}

ExporterFactory::~ExporterFactory() = default;

// Without all, a category is kept only if at least one of its rows passes the mode filter. With
// filter 4, for example, "WarpUnits" drops out because its rows all have mask 3, and 3 & 4 is 0.
QStringList ExporterFactory::availableCategories(bool all)
{
    if (all)
        return categories();
    QStringList result;
    for (const QString& category : categories())
        if (!availableExporters(category).isEmpty())
            result << category;
    return result;
}

// Ignores the mode filter and includes the table-only identifiers, so a name from this list is no
// promise that getExporter() can create it.
QStringList ExporterFactory::availableExporters()
{
    QStringList result;
    for (const std::string& id : idTable)
        result << QString::fromStdString(id);
    return result;
}

// An unknown category gives an empty list, not an error.
QStringList ExporterFactory::availableExporters(QString category)
{
    const QByteArray name = category.toUtf8();
    QStringList result;
    for (const CatalogueEntry& row : catalogue()) {
        if (name != row.category)
            continue;
        // One shared bit is enough: with filter 3, a row of mask 10 passes because 10 & 3 is 2,
        // while with filter 4 it is left out because 10 & 4 is 0. The table already holds the
        // identifier of each row, so in practice the mask decides.
        if (idTable.count(row.identifier) != 0 && (row.modeMask & modeFilter) != 0)
            result << QString::fromLatin1(row.identifier);
    }
    return result;
}

// Returns a new exporter on each call and keeps no pointer to it. The creators pass a null parent,
// so the caller has to take ownership, and must expect null for an identifier that cannot be
// created.
Exporter* ExporterFactory::getExporter(QString id)
{
    std::string key = id.toStdString();
    // Replaced before the lookup, so "OpticalBlends" and "Zorbel" give the same class; the warning
    // below still shows the name the caller used.
    if (key == kOpticalBlendsAlias)
        key = kOpticalBlendsTarget;
    const CatalogueEntry* row = findRow(key);
    if (!row)
        return nullptr; // a table-only identifier or no identifier at all
    // Guards against a row entered without a creator. Unlike an unknown identifier, which returns
    // null silently, this case is logged, because the catalogue does offer the exporter.
    if (!row->create) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Exporter \"%1\" (%2) is not available in this build").arg(id, row->className);
        return nullptr;
    }
    // The mode is not checked against the row's mask, so an exporter can be created in a mode its
    // row does not list. "GenericScript" drops the mode, as its constructor takes none.
    return row->create(project, mode);
}
