/*
 * Checks that the exporter catalogue, the factory and the exporter objects agree on names, numeric
 * ids and mode masks. The expected values stand in one table; for each of its rows the test looks
 * up the catalogue entry, lets the factory create the exporter and compares both with the row. A
 * second test asks for an exporter by an alternative name. Adding an exporter to the table also
 * needs a branch in numericIdOf, or its id check fails.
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

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The published names, numeric ids and mode masks of the image-generator and print exporters, written
// down apart from the catalogue so that a slip in either shows.
struct PublishedName
{
    // The class name is compared with the catalogue's text only; the type name is also the key
    // used for the catalogue and the factory.
    const char* className;
    const char* typeName;
    const char* displayName;
    int numericId;
    // A bit mask of mapping modes: 2 is one mode, 10 is 2 + 8, and 15 is 1 + 2 + 4 + 8.
    int modes;
};

const PublishedName kPublished[] = {
    { "OpticalBlendsExporter", "Zorbel", "Zorbel", 30, 2 },
    { "OSCEvenExporter", "OSCEven", "OSC Even", 20, 2 },
    { "DrillSimExporter", "DrillSim", "DrillSim", 21, 2 },
    { "SogitecExporter", "Sogitec", "Sogitec", 27, 2 },
    { "UnityExporter", "Unity", "Unity", 35, 15 },
    { "VIGraphSimExporter", "VIGraphSim", "VI-GraphSim", 37, 10 },
    { "xPlaneExporter", "xPlane", "X-Plane", 43, 2 },
};

// Reads numericId through the concrete class, trying one cast after the other until one fits.
int numericIdOf(const Exporter* exporter)
{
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
    // Reached for a null pointer or a class not listed above. No row of kPublished has a negative
    // id, so the comparison fails instead of matching by chance.
    return -2;
}

// Finds the catalogue entry whose identifier equals typeName exactly, case included, or gives
// null. The loop variable is a reference, so the address returned is that of the catalogue's entry
// and not of a copy.
const ExporterFactory::CatalogueEntry* rowOf(const char* typeName)
{
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue())
        if (std::strcmp(row.identifier, typeName) == 0)
            return &row;
    return nullptr;
}

} // namespace

TEST(ImageGeneratorNames, EveryRowCreatesItsExporterWithThePublishedNames)
{
    SorelProject project;
    // Both modes must create every row. A mask of 2 does not contain mode 1, yet the factory still
    // has to hand out that exporter in mode 1.
    for (int mode : { 1, 2 }) {
        ExporterFactory factory(&project, nullptr, mode, 255);
        for (const PublishedName& name : kPublished) {
            SCOPED_TRACE(std::string(name.className) + " in mode " + std::to_string(mode));
            const ExporterFactory::CatalogueEntry* row = rowOf(name.typeName);
            // Ends the test at once, because the entry is dereferenced in the next lines.
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->className, name.className);
            EXPECT_STREQ(row->displayName, name.displayName);
            EXPECT_EQ(row->modeMask, name.modes);
            // The caller owns the created exporter. It is deleted at the end of each pass, before
            // the factory and the project it was made from.
            std::unique_ptr<Exporter> exporter(factory.getExporter(QString::fromLatin1(name.typeName)));
            ASSERT_NE(exporter, nullptr);
            EXPECT_EQ(exporter->getTypeName(), QString::fromLatin1(name.typeName));
            EXPECT_EQ(exporter->getDisplayName(), QString::fromLatin1(name.displayName));
            EXPECT_EQ(exporter->supportedMappingModes(), name.modes);
            EXPECT_EQ(numericIdOf(exporter.get()), name.numericId);
        }
    }
}

TEST(ImageGeneratorNames, TheOtherNameOfTheOpticalMasksMakesTheSameExporter)
{
    SorelProject project;
    ExporterFactory factory(&project, nullptr, 2, 255);
    std::unique_ptr<Exporter> exporter(factory.getExporter(QStringLiteral("OpticalBlends")));
    ASSERT_NE(exporter, nullptr);
    EXPECT_NE(dynamic_cast<OpticalBlendsExporter*>(exporter.get()), nullptr);
    // The exporter reports the catalogue's type name, not the name it was asked for.
    EXPECT_EQ(exporter->getTypeName(), QStringLiteral("Zorbel"));
}
