#pragma once

#include "core/geometry/Avec3.h"

#include <QByteArray>
#include <QString>

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// Measured points of a known shape: inliers with Gaussian noise, then outliers far off the surface.
struct FitScene
{
    std::vector<amath::Avec3<double>> inliers;
    std::vector<amath::Avec3<double>> all; // inliers, then outliers
};

// A plane through `origin` spanned by the unit vectors u and v (extent in mm along each).
FitScene planeScene(const amath::Avec3<double>& origin, const amath::Avec3<double>& u,
    const amath::Avec3<double>& v, double extent, int count, double noise, double outlierShare,
    unsigned seed);
// A cap of the sphere below `centre`, from the lowest point up to `capDegrees` from it.
FitScene sphereScene(const amath::Avec3<double>& centre, double radius, double capDegrees, int count,
    double noise, double outlierShare, unsigned seed);
// A cylinder of the given unit axis through `centre`, heights -height/2..height/2 along it.
FitScene cylinderScene(const amath::Avec3<double>& centre, const amath::Avec3<double>& axis, double radius,
    double height, int count, double noise, double outlierShare, unsigned seed);

// A file of tests/screen/fixtures.
QString fixturePath(const char* name);

// The bytes as the file `name` in `folder`; its path, or empty when it could not be written.
QString writeTestFile(const QString& folder, const QString& name, const QByteArray& bytes);

// The lines written to std::cout while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
        : previous(std::cout.rdbuf(buffer.rdbuf()))
    {
    }
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in(buffer.str());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};
