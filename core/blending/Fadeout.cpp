#include "Fadeout.h"

#include <QImage>

#include <cmath>

// The modulo keeps the wrap of values above 1 that the previews rely on, and a value with no grey at
// all (NaN from a negative base) shows black.
int Fadeout::greyByte(double fade, double gamma)
{
    double grey = std::trunc(255.0 * std::pow(fade, 1.0 / gamma));
    if (!std::isfinite(grey))
        return 0;
    int byte = int(std::fmod(grey, 256.0));
    return byte < 0 ? byte + 256 : byte;
}

Fadeout::~Fadeout() = default;

double Fadeout::nodePosition(int i, int n)
{
    return n > 1 ? double(i) / double(n - 1) : 0.0;
}

double Fadeout::fadeAt(const amath::Avec2<double>&) const
{
    return 1.0;
}

void Fadeout::fadePoints(const amath::Avec2<double>* in, double* out, int n) const
{
    for (int i = 0; i < n; ++i)
        out[i] = fadeAt(in[i]);
}

void Fadeout::readFromXML(qtXmlSettings&) { }

void Fadeout::writeToXML(qtXmlSettings&) { }

QImage Fadeout::getImage(int width, int height, double gamma) const
{
    QImage image(width, height, QImage::Format_ARGB32);
    if (width < 1 || height < 1)
        return image;
    for (int j = 0; j < height; ++j) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(j));
        const double y = nodePosition(j, height);
        for (int i = 0; i < width; ++i) {
            const int a = greyByte(fadeAt(amath::Avec2<double>(nodePosition(i, width), y)), gamma);
            line[i] = qRgba(a, a, a, 255);
        }
    }
    return image;
}
