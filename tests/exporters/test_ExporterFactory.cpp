/*
 * Checks how ExporterFactory lists exporters and creates them from identifier strings. The tests
 * hold its data against each other: the catalogue rows with their category and mode mask, the
 * larger identifier table, and the lists filtered through modeFilter. The factory's filter and
 * mode are fields that the tests change between calls, and the next call must follow them.
 * Exporters from getExporter() have no parent, so the caller deletes them. The factories share one
 * empty project, which lets the tests compare project pointers.
 */
#include "core/project/SorelProject.h"
#include "exporters/Exporter.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/TestUtil.h"

#include <QPointer>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// The order matters, since the tests compare whole lists. Legacy comes last so that mid(0, 7) can
// cut it off.
const QStringList kAllCategories { "Automization", "Preview", "General", "MediaServers", "ImageGenerators",
    "WarpSoftware", "WarpUnits", "Legacy" };

// Expected for filter 1 and filter 255 alike, so each of these carries the mask bit 1.
const QStringList kMediaServers { "MXWendler", "PandorasBox", "Ventuz", "VentuzVRS", "WatchoutGeneric",
    "Wings", "Pixera", "Resolume" };
const QStringList kWarpUnits { "ProjectionDesignWB", "Calibre", "Christie", "Barco", "BarcoHDX",
    "3DPerception", "ZeissVelvet", "BarcoPulse", "orvantaTarn", "Warper4k", "NorxeUnify" };

// An empty project: the exporters' constructors read its folder.
SorelProject* factoryProject()
{
    // Created on the first call, not during static initialisation, and the same pointer is
    // returned from then on.
    static SorelProject* project = new SorelProject; // lives to the end of the run
    return project;
}

// The smallest concrete Exporter: the overrides do nothing beyond returning fixed values. Its type
// name matches the identifier that StandInFactory below reacts to.
class NamedExporter : public Exporter
{
public:
    // Passes a null parent, so whoever asked the factory for it owns it. Project and mode go to
    // the base class, where the subclass test reads them back.
    NamedExporter(SorelProject* project, int mode)
        : Exporter(nullptr, project, mode)
    {
    }
    QString getDisplayName() const override { return QStringLiteral("Stand-in"); }
    QString getTypeName() const override { return QStringLiteral("StandIn"); }
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings&) override { }
    QWidget* getControlWidget() override { return nullptr; }
    bool run(SorelProject*) override { return true; }
};

// What a project's tests do: supply an exporter of their own through the virtual creator.
class StandInFactory : public ExporterFactory
{
public:
    using ExporterFactory::ExporterFactory;
    // Tests its own identifier first and hands the rest to the base class, so the catalogue stays
    // available. Project and mode are read at the time of the call, so later changes to the
    // factory's fields count.
    Exporter* getExporter(QString id) override
    {
        return id == QLatin1String("StandIn") ? new NamedExporter(project, mode)
                                              : ExporterFactory::getExporter(id);
    }
};

} // namespace

TEST(ExporterFactory, CategoriesWithAnExporterForTheFilter)
{
    ExporterFactory factory(factoryProject(), nullptr, 0, 255);
    // With true the filter plays no part and even an empty category is listed. With false a
    // category needs at least one exporter that matches the filter.
    EXPECT_EQ(factory.availableCategories(true), kAllCategories);
    // Legacy drops out even with all eight filter bits set, because no exporter belongs to it.
    EXPECT_EQ(factory.availableCategories(false), kAllCategories.mid(0, 7));
    // No warp unit exporter carries the bit 4, so WarpUnits disappears along with Legacy.
    factory.modeFilter = 4;
    EXPECT_EQ(factory.availableCategories(false),
        QStringList(
            { "Automization", "Preview", "General", "MediaServers", "ImageGenerators", "WarpSoftware" }));
    // A filter without bits matches no mask, yet the unfiltered list below stays complete.
    factory.modeFilter = 0;
    EXPECT_TRUE(factory.availableCategories(false).isEmpty());
    EXPECT_EQ(factory.availableCategories(true), kAllCategories);
}

TEST(ExporterFactory, ListsByCategoryAndFilter)
{
    // An exporter is listed when its mode mask shares a bit with the filter. MPCDI appears under
    // General for filter 1 and for filter 8, while GenericAdvanced3D appears for 8 but not for 1.
    // Category names are case-sensitive: "general" gives an empty list.
    struct Case
    {
        int filter;
        const char* category;
        QStringList ids;
    };
    const Case cases[] = {
        // The 2D program's factory.
        { 1, "Automization", { "GenericScript" } },
        { 1, "Preview", { "Preview" } },
        { 1, "General", { "Generic", "MPCDI", "DDS" } },
        { 1, "MediaServers", kMediaServers },
        { 1, "ImageGenerators", { "Unity" } },
        { 1, "WarpSoftware", { "ViosoVWF", "SimVisuals", "Ostrel", "ScalableDesktop" } },
        { 1, "WarpUnits", kWarpUnits },
        { 2, "Preview", { "Preview3d" } },
        { 2, "MediaServers", { "PandorasBox", "Ventuz", "VentuzVRS", "WatchoutGeneric", "Resolume" } },
        { 8, "General", { "GenericAdvanced3D", "MPCDI" } },
        // The project's factory offers everything, in catalogue order.
        { 255, "Automization", { "GenericScript", "SetViewpoint" } },
        { 255, "Preview", { "Preview", "Preview3d" } },
        { 255, "General", { "Generic", "GenericAdvanced3D", "MPCDI", "DDS", "Zorbel" } },
        { 255, "MediaServers", kMediaServers },
        { 255, "ImageGenerators", { "OSCEven", "DrillSim", "Sogitec", "Unity", "VIGraphSim", "xPlane" } },
        { 255, "WarpSoftware", { "orvantaSDK", "ViosoVWF", "SimVisuals", "Ostrel", "ScalableDesktop" } },
        { 255, "WarpUnits", kWarpUnits },
        { 255, "Legacy", {} },
        { 255, "general", {} },
        { 255, "", {} },
    };
    ExporterFactory factory(factoryProject(), nullptr, 0, 255);
    for (const Case& c : cases) {
        factory.modeFilter = c.filter; // read at every call
        EXPECT_EQ(factory.availableExporters(QString::fromLatin1(c.category)), c.ids)
            << c.filter << " " << c.category;
    }
}

TEST(ExporterFactory, AllIdentifiersInByteOrderWhateverTheFilter)
{
    // Filter 0 would empty the lists by category, but the overload without an argument ignores it
    // and returns the whole table.
    ExporterFactory factory(factoryProject(), nullptr, 0, 0);
    const QStringList all = factory.availableExporters();
    ASSERT_EQ(all.size(), 51);
    // Byte order puts digits before capitals and capitals before small letters, so "3DPerception"
    // comes first and "orvantaSDK" follows all the capitalised names.
    EXPECT_EQ(all.mid(0, 3), QStringList({ "3DPerception", "Barco", "BarcoHDX" }));
    EXPECT_EQ(all.mid(48), QStringList({ "orvantaSDK", "orvantaTarn", "xPlane" }));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
        [](const QString& a, const QString& b) { return std::strcmp(qPrintable(a), qPrintable(b)) < 0; }));
    EXPECT_TRUE(all.contains(QStringLiteral("Watchout4")));
    // This alias can be passed to getExporter() but is not listed as an identifier of its own.
    EXPECT_FALSE(all.contains(QStringLiteral("OpticalBlends")));
    EXPECT_EQ(int(factory.idTable.size()), 51);

    // Every category identifier once, and the rest belong to none.
    QStringList listed;
    factory.modeFilter = 255;
    for (const QString& category : factory.availableCategories(true))
        listed += factory.availableExporters(category);
    // The numbers must add up: 39 identifiers in categories and 12 found only in the table make
    // the 51 above. A new exporter changes these counts.
    EXPECT_EQ(listed.size(), 39);
    // A set drops duplicates, so equal sizes mean that no identifier appears in two categories or
    // twice in one.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()).size(), 39);
    for (const char* id : ExporterFactory::tableOnlyIdentifiers()) {
        EXPECT_TRUE(all.contains(QString::fromLatin1(id))) << id;
        EXPECT_FALSE(listed.contains(QString::fromLatin1(id))) << id;
    }
    EXPECT_EQ(ExporterFactory::tableOnlyIdentifiers().size(), 12u);
}

TEST(ExporterFactory, UnknownAndTableOnlyIdentifiersCreateNothingSilently)
{
    ExporterFactory factory(factoryProject(), nullptr, 0, 255);
    MessageCatcher catcher;
    // Lookup is exact: other capitals or a trailing space do not find "Generic". "Watchout4" is a
    // listed identifier and still yields null, without a message.
    for (const char* id : { "Watchout4", "Sol7", "Collada", "generic", "GENERIC", "", "Generic " })
        EXPECT_EQ(factory.getExporter(QString::fromLatin1(id)), nullptr) << id;
    EXPECT_TRUE(catcher.messages().isEmpty()) << catcher.messages().join('\n').toStdString();
}

TEST(ExporterFactory, CatalogueRowsWithoutClassWarnByIdentifier)
{
    ExporterFactory factory(factoryProject(), nullptr, 0, 255);
    for (const QString& id : { QStringLiteral("Generic"), QStringLiteral("OpticalBlends") }) {
        // A new catcher for each identifier keeps the count of 1 below from including the previous
        // round's warning.
        MessageCatcher catcher;
        Exporter* exporter = factory.getExporter(id);
        // Either outcome passes: an exporter, which the caller has to delete, or null together
        // with a warning.
        if (exporter) {
            delete exporter; // the class exists by now
            continue;
        }
        // The warning quotes the identifier as requested, so the alias is reported under its own
        // name and not as "Zorbel".
        EXPECT_EQ(catcher.count(QStringLiteral("\"%1\"").arg(id)), 1) << qPrintable(id);
        EXPECT_TRUE(catcher.contains("sorel.exporters", id)) << qPrintable(id);
    }
}

// Each created exporter answers to its row: the identifier it was created by ("Zorbel" for its
// alias), the display name and mode mask, no parent, and the factory's project and mode.
TEST(ExporterFactory, CreatedExportersMatchTheirRow)
{
    ExporterFactory factory(factoryProject(), nullptr, 2, 255);
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue()) {
        // Rows without a creator function yield no exporter to compare.
        if (!row.create)
            continue;
        const QStringList ids = std::strcmp(row.identifier, "Zorbel") == 0
            ? QStringList { "Zorbel", "OpticalBlends" }
            : QStringList { QString::fromLatin1(row.identifier) };
        for (const QString& id : ids) {
            std::unique_ptr<Exporter> exporter(factory.getExporter(id));
            ASSERT_NE(exporter, nullptr) << row.identifier;
            EXPECT_EQ(exporter->getTypeName(), QString::fromLatin1(row.identifier));
            EXPECT_EQ(exporter->getDisplayName(), QString::fromLatin1(row.displayName));
            EXPECT_EQ(exporter->supportedMappingModes(), row.modeMask) << row.identifier;
            EXPECT_EQ(exporter->parent(), nullptr);
            EXPECT_EQ(exporter->project, factoryProject());
            // GenericScript gets mode 1 although the factory was built with mode 2; the other rows
            // take over the factory's mode.
            const int expectedMode = std::strcmp(row.identifier, "GenericScript") == 0 ? 1 : 2;
            EXPECT_EQ(exporter->mode, expectedMode) << row.identifier;
        }
    }
}

TEST(ExporterFactory, CatalogueIsConsistent)
{
    std::set<std::string> ids;
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue()) {
        EXPECT_TRUE(ExporterFactory::categories().contains(QString::fromLatin1(row.category)))
            << row.identifier;
        // insert() reports false in second when the identifier is already present, which exposes a
        // duplicate row.
        EXPECT_TRUE(ids.insert(row.identifier).second) << row.identifier;
        // A row with an empty mask could not match any filter and would never be listed.
        EXPECT_NE(row.modeMask, 0) << row.identifier;
    }
    EXPECT_EQ(ids.size(), 39u);
}

TEST(ExporterFactory, SubclassSuppliesItsOwnExporter)
{
    StandInFactory standIn(factoryProject(), nullptr, 0, 255);
    // Calls go through a base class reference, so the test fails if getExporter() stops being
    // virtual.
    ExporterFactory& factory = standIn;
    factory.mode = 1; // as the 2D program sets it after creating its project
    std::unique_ptr<Exporter> exporter(factory.getExporter(QStringLiteral("StandIn")));
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->mode, 1);
    EXPECT_EQ(exporter->project, factoryProject());
    // The override passes unknown identifiers on, and the base class still answers null.
    EXPECT_EQ(factory.getExporter(QStringLiteral("Watchout4")), nullptr);
}

TEST(ExporterFactory, ProjectOwnsItsFactoryAsParent)
{
    auto* owner = new QObject;
    // QPointer turns null when its object is destroyed. Deleting the parent must therefore delete
    // the factory, and nobody else may.
    QPointer<ExporterFactory> factory = new ExporterFactory(factoryProject(), owner, 0, 255);
    EXPECT_EQ(factory->parent(), owner);
    delete owner;
    EXPECT_TRUE(factory.isNull());
}
