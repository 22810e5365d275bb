/*
 * Lets tests see what an export passes on without decoding its output. One type lists each mesh
 * and still runs the real writer; the other answers mask requests with flat grey images and lists
 * the generators in call order.
 */
#pragma once

#include "core/blending/BlendGenerators.h"
#include "exporters/mediaservers/CuluxExporter.h"

#include <QString>

#include <vector>

// A Pandoras Box exporter that notes every mesh it hands to the DirectX writer.
class RecordingCulux : public CuluxExporter
{
public:
    struct Mesh
    {
        QString path;
        std::vector<amath::Avec2<double>> positions, texcoords;
        int columns, rows, width, height;
    };

    using CuluxExporter::CuluxExporter;
    bool writeMesh(const QString& path, const std::vector<amath::Avec2<double>>& positions,
        const std::vector<amath::Avec2<double>>& texcoords, int columns, int rows, int width,
        int height) override
    {
        // Noted before the write, so a mesh is listed even when the base class returns false.
        meshes.push_back({ path, positions, texcoords, columns, rows, width, height });
        return CuluxExporter::writeMesh(path, positions, texcoords, columns, rows, width, height);
    }

    std::vector<Mesh> meshes;
};

// Flat masks from every generator the exporter may use, each call noted by the generator's name.
class CuluxMasks
{
public:
    CuluxMasks()
        : scope(table())
    {
    }
    std::vector<QString> calls;

private:
    BlendGenerators table()
    {
        BlendGenerators t;
        // The lambdas hold this object's address, so a copied object's generators would still
        // append to the first one's calls.
        const auto flat = [this](const char* name) {
            return [this, name](SorelProject&, int, int width, int height, int) {
                calls.push_back(QString::fromLatin1(name));
                return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
            };
        };
        t.cut2d = flat("cut2d");
        t.camera3d = flat("camera3d");
        t.cameraPM = flat("cameraPM");
        t.projector2d = flat("projector2d");
        t.projectorPM = flat("projectorPM");
        return t;
    }
    // Declared after calls, so it is destroyed first and the list outlives the generators that
    // append to it.
    BlendGenerators::Scope scope;
};
