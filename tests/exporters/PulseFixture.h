#pragma once

#include "core/blending/BlendGenerators.h"
#include "core/geometry/Interpolation.h"
#include "core/project/SorelProject.h"
#include "exporters/warpunits/BarcoPulseExporter.h"
#include "tests/project/ProjectTestUtil.h"

#include <QDir>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// (x, y) -> (a x + b y + c, d x + e y + f).
class LinearWarp : public math::Interpolation
{
public:
    LinearWarp(double a, double b, double c, double d, double e, double f)
        : m { a, b, c, d, e, f }
    {
    }
    using Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return { m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5] };
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::POLYNOM; }
    std::shared_ptr<LinearWarp> inverse() const;

    double m[6];
};

// One call of a blend or black-level generator, as the seam saw it.
struct GeneratorCall
{
    char kind; // '2' 2D blend, '3' 3D blend, 'b' black level
    int projector;
    int width, height, flags;
    double gamma, blackLevel; // the project's values during the call
};

// Projectors 0, 2 and 5 (1920 x 1080, 1024 x 768, 1280 x 800, type "barco_pulse" on 127.0.0.1) whose
// warp caches of every chain hold the identity, a shift by +0.01 in x and an affine map; 2D clip frames
// covering the unit square; blend and black-level masks from a function of the test, through the
// generator table.
class PulseTest : public ProjectTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static constexpr int kNumbers[3] = { 0, 2, 5 };
    // The forward function (camera or image to projector) of projector num.
    const LinearWarp& forward(int num) const { return *forwards.at(num); }
    void dropWarps(int num);
    void addProjector(int num, int width, int height, const std::string& type);

    // value(x, y, width, height) fills each mask; blackValue the black-level masks.
    void useMasks(std::function<float(int, int, int, int)> value, float blackValue = 0.25f);

    QString folderOf(int num) const { return QDir(exportDir).filePath(QString::number(num)); }
    QString fileOf(int num, const QString& name) const { return QDir(folderOf(num)).filePath(name); }

    SorelProject project;
    QString projectFolder;
    QString exportDir;
    std::map<int, std::shared_ptr<LinearWarp>> forwards;
    std::vector<GeneratorCall> calls;
    std::function<float(int, int, int, int)> maskValue;
    float blackValue = 0.25f;
    std::optional<BlendGenerators::Scope> masks;
};

// A constant mask value for useMasks.
inline std::function<float(int, int, int, int)> constantMask(float value)
{
    return [value](int, int, int, int) { return value; };
}
