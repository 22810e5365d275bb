#include "tests/screen/FittingFixtures.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>
#include <random>

using amath::Avec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two unit vectors orthogonal to the unit vector a.
void basis(const Avec3<double>& a, Avec3<double>& p, Avec3<double>& q)
{
    const Avec3<double> helper = std::abs(a.z) < 0.9 ? Avec3<double>(0, 0, 1) : Avec3<double>(1, 0, 0);
    p = a.cross(helper).normalized();
    q = a.cross(p).normalized();
}

Avec3<double> jitter(std::mt19937& random, double noise)
{
    std::normal_distribution<double> gauss(0.0, noise);
    return Avec3<double>(gauss(random), gauss(random), gauss(random));
}

// Moves each outlier 150-400 mm away from the surface along its normal, either side.
void addOutliers(FitScene& scene, int count, std::mt19937& random,
    const std::function<Avec3<double>(std::mt19937&, Avec3<double>&)>& surface)
{
    std::uniform_real_distribution<double> offset(150.0, 400.0);
    std::bernoulli_distribution side(0.5);
    for (int i = 0; i < count; ++i) {
        Avec3<double> normal;
        const Avec3<double> p = surface(random, normal);
        scene.all.push_back(p + normal * (side(random) ? offset(random) : -offset(random)));
    }
}

FitScene makeScene(int count, double noise, double outlierShare, unsigned seed,
    const std::function<Avec3<double>(std::mt19937&, Avec3<double>&)>& surface)
{
    std::mt19937 random(seed);
    FitScene scene;
    const int outliers = int(std::lround(count * outlierShare));
    for (int i = 0; i < count - outliers; ++i) {
        Avec3<double> normal;
        const Avec3<double> p
            = surface(random, normal) + (noise > 0 ? jitter(random, noise) : Avec3<double>());
        scene.inliers.push_back(p);
        scene.all.push_back(p);
    }
    addOutliers(scene, outliers, random, surface);
    return scene;
}

} // namespace

FitScene planeScene(const Avec3<double>& origin, const Avec3<double>& u, const Avec3<double>& v,
    double extent, int count, double noise, double outlierShare, unsigned seed)
{
    const Avec3<double> n = u.cross(v).normalized();
    return makeScene(count, noise, outlierShare, seed, [&](std::mt19937& random, Avec3<double>& normal) {
        std::uniform_real_distribution<double> along(-extent / 2, extent / 2);
        normal = n;
        return origin + u * along(random) + v * along(random);
    });
}

FitScene sphereScene(const Avec3<double>& centre, double radius, double capDegrees, int count, double noise,
    double outlierShare, unsigned seed)
{
    return makeScene(count, noise, outlierShare, seed, [&](std::mt19937& random, Avec3<double>& normal) {
        std::uniform_real_distribution<double> polar(0.0, capDegrees * kPi / 180.0);
        std::uniform_real_distribution<double> azimuth(-kPi, kPi);
        const double t = polar(random), a = azimuth(random);
        normal = Avec3<double>(std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), -std::cos(t));
        return centre + normal * radius;
    });
}

FitScene cylinderScene(const Avec3<double>& centre, const Avec3<double>& axis, double radius, double height,
    int count, double noise, double outlierShare, unsigned seed)
{
    Avec3<double> p, q;
    basis(axis, p, q);
    return makeScene(count, noise, outlierShare, seed, [&](std::mt19937& random, Avec3<double>& normal) {
        // A screen covers part of the circle; the fit must still find the axis.
        std::uniform_real_distribution<double> angle(-kPi * 0.6, kPi * 0.6);
        std::uniform_real_distribution<double> along(-height / 2, height / 2);
        const double a = angle(random);
        normal = p * std::cos(a) + q * std::sin(a);
        return centre + normal * radius + axis * along(random);
    });
}

QString writeTestFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString fixturePath(const char* name)
{
    return QStringLiteral(SOREL_TESTS_DIR "/screen/fixtures/") + QLatin1String(name);
}
