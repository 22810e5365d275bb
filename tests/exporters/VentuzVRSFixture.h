#pragma once

#include "core/database/ProjectorData.h"
#include "tests/exporters/ExportFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A hand-written render setup: comments, elements and attributes of its own, two outputs with the
// system id "1.1.1" (each with an old empty layer) and an output "1.1.2" with two layers.
extern const char* const kVentuzVRSSetup;

// Gives each projector's camera chain the functions of the next projector in numbers and its ideal
// chain those of the previous one, so a grid sampled from the wrong chain shows; the image chain
// keeps its own. Returns, per projector, the one whose functions its camera chain now holds.
std::map<int, int> separateWarpChains(SorelProject& project, const std::vector<int>& numbers,
    const std::map<int, std::shared_ptr<MatrixWarp>>& forwards,
    const std::map<int, std::shared_ptr<MatrixWarp>>& inverses);

// The export fixture with warp grids of known size (3 x 2, 2 x 2, 4 x 3) and unrotated cutting
// rectangles (sizes in single precision, as the clip frames keep them), plus readers of a render setup that
// are independent of the exporter (Python's xml.etree and struct).
class VentuzVRSTest : public ExportTest
{
protected:
    void SetUp() override;

    ProjectorData& record(int num);
    // Writes the text to a file in the project folder and returns its path.
    QString writeSetup(const QString& name, const QByteArray& text);

    // One line per output of the file's Shaping, "<SystemId>:" followed by " SizeX/SizeY/bytes/count"
    // per layer (bytes and count decoded from BinaryPoints; "-" where a layer has none); first line
    // "<root tag> <version attribute>". Empty when Python fails.
    using Lines = std::vector<std::string>;
    Lines summary(const QString& path);
    // The system ids of the file's outputs, in order.
    Lines outputs(const QString& path);
    // Checks every record of the layer'th layer of the last output with that system id against the
    // known warp of projector num sampled over its cutting rectangle (2D, image chain) or the unit
    // square (3D, camera chain); "ok" or what differs.
    std::string checkPoints(const QString& path, const QString& systemId, int num, bool twoD, int columns,
        int rows, int layer = -1);
    // "same" when both files hold the same elements, attributes, texts and comments, ignoring the
    // layers' SizeX, SizeY and BinaryPoints and the outputs of the patched file named in added.
    std::string sameBesideLayers(const QString& original, const QString& patched, const QStringList& added);

    // Cutting rectangles (centre, size) the fixture sets.
    struct Cut
    {
        double x, y, width, height;
    };
    std::map<int, Cut> cuts;
    // The projector whose functions projector n's camera chain holds.
    std::map<int, int> cameraOf;
};
