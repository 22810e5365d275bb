/*
 * Holds the catalogue of exporters and the exporters themselves to one hand-written table. For
 * each row the first test looks up the catalogue entry by type name, compares its names and mask,
 * then lets the factory build the exporter and asks the object for the same facts. Numeric ids are
 * read through a chain of casts to the concrete classes. The other two tests check that the listed
 * type names yield an exporter and that a second name leads to the same class.
 */
#include "core/project/SorelProject.h"
#include "exporters/ExporterFactory.h"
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

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The published names, numeric ids and mode masks of the media-server, warp-software, image-generator
// and print exporters, written down apart from the catalogue so that a slip in either shows. Id -1: created by nobody.
struct PublishedName
{
    const char* className;
    // The key of the table: it is matched with the identifier of a catalogue row and passed to the
    // factory. It can differ from the other two names, as in CuluxExporter, PandorasBox and
    // Pandoras Box.
    const char* typeName;
    const char* displayName;
    // Not unique: Ventuz and VentuzVRS both have 17, so rows cannot be looked up by it.
    int numericId;
    // Bits added together, so 5 is 4 + 1. The catalogue row and the built exporter are both
    // compared with it.
    int modes;
};

const PublishedName kPublished[] = {
    { "PixeraExporter", "Pixera", "Pixera", 38, 5 },
    { "WingsExporter", "Wings", "Wings", 33, 1 },
    { "MXWendlerExporter", "MXWendler", "MXWendler", 7, 1 },
    { "ResolumeExporter", "Resolume", "Resolume", 39, 7 },
    { "Sol7Exporter", "Sol7", "Sol7", -1, 3 },
    { "SimVisualsExporter", "SimVisuals", "SimVisuals", 13, 3 },
    { "CuluxExporter", "PandorasBox", "Pandoras Box", 5, 7 },
    { "orvantaSDKExporter", "orvantaSDK", "orvantaSDK", 36, 14 },
    { "VWFExporter", "ViosoVWF", "VIOSO VWF", 44, 255 },
    { "OstrelExporter", "Ostrel", "Ostrel", 34, 3 },
    { "ScalableExporter", "ScalableDesktop", "Scalable Desktop", 6, 1 },
    { "ColladaExporter", "Collada", "Collada", -1, 7 },
    { "VentuzExporter", "Ventuz", "Ventuz", 17, 3 },
    { "VentuzVRSExporter", "VentuzVRS", "Ventuz VRS", 17, 3 },
    { "OpticalBlendsExporter", "Zorbel", "Zorbel", 30, 2 },
    { "OSCEvenExporter", "OSCEven", "OSC Even", 20, 2 },
    { "DrillSimExporter", "DrillSim", "DrillSim", 21, 2 },
    { "SogitecExporter", "Sogitec", "Sogitec", 27, 2 },
    { "UnityExporter", "Unity", "Unity", 35, 15 },
    { "VIGraphSimExporter", "VIGraphSim", "VI-GraphSim", 37, 10 },
    { "xPlaneExporter", "xPlane", "X-Plane", 43, 2 },
};

// The numeric id an exporter was built with, for the classes that exist; -2 for any other.
int numericIdOf(const Exporter* exporter)
{
    // The id is read from the concrete class, so the class has to be found first; a dynamic_cast
    // that does not fit gives null and the next one is tried. A class added to the table with an
    // id needs a branch here.
    if (auto* e = dynamic_cast<const VentuzExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const VentuzVRSExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const CuluxExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const MXWendlerExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const WingsExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const orvantaSDKExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const OstrelExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const VWFExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const PixeraExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const ScalableExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const Sol7Exporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const ResolumeExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const OpticalBlendsExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const OSCEvenExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const DrillSimExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const SogitecExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const UnityExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const VIGraphSimExporter*>(exporter))
        return e->numericId;
    if (auto* e = dynamic_cast<const xPlaneExporter*>(exporter))
        return e->numericId;
    // Not -1, which has its own meaning in the table. A built exporter without a branch above ends
    // here and fails the comparison of ids. A null pointer ends here too.
    return -2;
}

const ExporterFactory::CatalogueEntry* rowOf(const char* typeName)
{
    // Names are compared exactly, including upper and lower case. The result points into the
    // catalogue, so it stays valid only as long as the catalogue's storage does.
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue())
        if (std::strcmp(row.identifier, typeName) == 0)
            return &row;
    return nullptr;
}

} // namespace

TEST(MediaServerNames, CatalogueAndExportersCarryThePublishedNames)
{
    SorelProject project;
    ExporterFactory factory(&project, nullptr, 1, 255);
    for (const PublishedName& name : kPublished) {
        SCOPED_TRACE(name.className);
        const ExporterFactory::CatalogueEntry* row = rowOf(name.typeName);
        // Sol7 and Collada take this branch: neither the catalogue nor the factory may know them,
        // and the checks below need a row.
        if (name.numericId == -1) {
            EXPECT_EQ(row, nullptr) << "created by nobody, so no catalogue row";
            EXPECT_EQ(factory.getExporter(QString::fromLatin1(name.typeName)), nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->className, name.className);
        EXPECT_STREQ(row->displayName, name.displayName);
        EXPECT_EQ(row->modeMask, name.modes);
        // A row without a create function has had its names and mask checked above, and there is
        // no object to ask.
        if (!row->create)
            continue; // not built yet
        std::unique_ptr<Exporter> exporter(factory.getExporter(QString::fromLatin1(name.typeName)));
        ASSERT_NE(exporter, nullptr);
        EXPECT_EQ(exporter->getTypeName(), QString::fromLatin1(name.typeName));
        EXPECT_EQ(exporter->getDisplayName(), QString::fromLatin1(name.displayName));
        EXPECT_EQ(exporter->supportedMappingModes(), name.modes);
        EXPECT_EQ(numericIdOf(exporter.get()), name.numericId);
    }
}

TEST(MediaServerNames, EveryBuiltExporterOfTheseFamiliesIsCreated)
{
    SorelProject project;
    ExporterFactory factory(&project, nullptr, 1, 255);
    // Here a null exporter is a failure, while the first test passes over rows without a create
    // function. The 20 names are the 19 types of the table whose id is not -1 and the extra name
    // OpticalBlends.
    for (const char* id : { "Ventuz", "VentuzVRS", "PandorasBox", "MXWendler", "Wings", "orvantaSDK",
             "Ostrel", "ViosoVWF", "Pixera", "ScalableDesktop", "SimVisuals", "Resolume", "Zorbel", "OpticalBlends",
             "OSCEven", "DrillSim", "Sogitec", "Unity", "VIGraphSim", "xPlane" }) {
        std::unique_ptr<Exporter> exporter(factory.getExporter(QString::fromLatin1(id)));
        // EXPECT keeps the loop going, so one run names every exporter that is missing.
        EXPECT_NE(exporter, nullptr) << id;
    }
}

// "OpticalBlends", listed nowhere, makes the exporter of the "Zorbel" row.
TEST(MediaServerNames, TheOtherNameOfTheOpticalMasksMakesTheSameExporter)
{
    SorelProject project;
    ExporterFactory factory(&project, nullptr, 2, 255);
    std::unique_ptr<Exporter> exporter(factory.getExporter(QStringLiteral("OpticalBlends")));
    ASSERT_NE(exporter, nullptr);
    EXPECT_NE(dynamic_cast<OpticalBlendsExporter*>(exporter.get()), nullptr);
    // The object reports the type name of its catalogue row, not the name it was asked for by.
    EXPECT_EQ(exporter->getTypeName(), QStringLiteral("Zorbel"));
}
