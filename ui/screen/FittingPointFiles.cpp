#include "ui/screen/FittingPointFiles.h"

#include "core/project/Helpers.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

#include <cmath>
#include <string>

using amath::Avec3;

namespace FittingPointFiles {

namespace {

// Not a number, "nan" and "inf" alike give none.
std::optional<double> finiteNumber(const std::string& text)
{
    bool ok = false;
    const double value = QByteArray::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isFinite(const Avec3<double>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// One byte line without its '\n'; a '\r' before it stays.
QByteArray nextLine(QIODevice& device)
{
    QByteArray line = device.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

template <typename Reader>
auto readFile(const QString& fileName, QIODevice::OpenMode mode, Reader read)
    -> std::optional<decltype(read(std::declval<QIODevice&>()))>
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(mode))
        return std::nullopt;
    return read(file);
}

} // namespace

std::vector<Avec3<double>> readText(QIODevice& device)
{
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    std::vector<Avec3<double>> points;
    QTextStream stream(&device);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    while (!stream.atEnd()) {
        QString line = stream.readLine();
        // White space at the end would make an empty last part and shift the coordinates.
        int end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        line.truncate(end);
        const QStringList parts = line.split(separators);
        if (parts.size() != 3 && parts.size() != 4)
            continue;
        const int first = parts.size() - 3;
        double values[3];
        for (int i = 0; i < 3; ++i)
            values[i] = finiteNumber(parts.at(first + i).toStdString()).value_or(0.0);
        points.emplace_back(values[0], values[1], values[2]);
    }
    return points;
}

std::optional<std::vector<Avec3<double>>> readTextFile(const QString& fileName)
{
    return readFile(
        fileName, QIODevice::ReadOnly | QIODevice::Text, [](QIODevice& d) { return readText(d); });
}

std::vector<DistoPoint> readDisto(QIODevice& device)
{
    constexpr size_t kFields = 19;
    std::vector<DistoPoint> points;
    Avec3<double> origin(0.0, 0.0, 0.0);
    while (!device.atEnd()) {
        std::string line = nextLine(device).toStdString();
        // Two passes, so that every empty field between two semicolons holds a blank.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::string::size_type at = line.find(";;"); at != std::string::npos;
                 at = line.find(";;", at + 3))
                line.replace(at, 2, "; ;");
        }
        const std::vector<std::string> pieces = splitString(line, ";");
        if (pieces.size() != kFields || pieces[0].compare(0, 3, "Lin") == 0)
            continue;
        const std::optional<double> x = finiteNumber(pieces[2]);
        const std::optional<double> y = finiteNumber(pieces[3]);
        const std::optional<double> z = finiteNumber(pieces[4]);
        if (!x || !y || !z)
            continue;
        const Avec3<double> measured = Avec3<double>(*x, *y, *z) * 1000.0;
        if (!isFinite(measured))
            continue;
        if (pieces[0] == " ")
            origin = measured;
        DistoPoint point;
        point.position = measured - origin;
        const std::vector<std::string> id = splitString(pieces[1], "_");
        if (id.size() >= 2) {
            bool ok = false;
            const unsigned long number = QByteArray::fromStdString(id[1]).toULong(&ok, 10);
            point.number = ok ? number : 0;
        }
        points.push_back(point);
    }
    return points;
}

std::optional<std::vector<DistoPoint>> readDistoFile(const QString& fileName)
{
    return readFile(fileName, QIODevice::ReadOnly, [](QIODevice& d) { return readDisto(d); });
}

std::vector<Avec3<double>> readObj(QIODevice& device, double scale, bool flipYZ)
{
    std::vector<Avec3<double>> points;
    while (!device.atEnd()) {
        const std::vector<std::string> pieces = splitString(nextLine(device).toStdString(), " ");
        if (pieces.size() != 4 || pieces[0] != "v")
            continue;
        const std::optional<double> x = finiteNumber(pieces[1]);
        const std::optional<double> y = finiteNumber(pieces[2]);
        const std::optional<double> z = finiteNumber(pieces[3]);
        if (!x || !y || !z)
            continue;
        const Avec3<double> p
            = flipYZ ? Avec3<double>(*x, *z, *y) * scale : Avec3<double>(*x, *y, *z) * scale;
        if (isFinite(p))
            points.push_back(p);
    }
    return points;
}

std::optional<std::vector<Avec3<double>>> readObjFile(const QString& fileName, double scale, bool flipYZ)
{
    return readFile(
        fileName, QIODevice::ReadOnly, [scale, flipYZ](QIODevice& d) { return readObj(d, scale, flipYZ); });
}

} // namespace FittingPointFiles
