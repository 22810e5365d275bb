#include "core/geometry/CombineInterpolationBuilder.h"

#include "core/geometry/CombineInterpolation.h"
#include "core/project/qtXmlSettings.h"

#include <QLabel>

namespace math {

Interpolation* CombineInterpolationBuilder::get(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
{
    auto* f = new CombineInterpolation;
    f->calc_ptn(std::move(src), std::move(dst), amath::Avec2<int>(dimX, dimY));
    return f;
}

std::shared_ptr<Interpolation> CombineInterpolationBuilder::getPtr(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
{
    auto f = std::make_shared<CombineInterpolation>();
    f->calc_ptn(std::move(src), std::move(dst), amath::Avec2<int>(dimX, dimY));
    return f;
}

QWidget* CombineInterpolationBuilder::getEditor()
{
    return new QLabel(QStringLiteral("This Interpolation has no Editor yet."));
}

void CombineInterpolationBuilder::readFromXML(qtXmlSettings& settings)
{
    dimX = readBounded(settings, QStringLiteral("dimX"), 30, minimumDim, maximumDim);
    dimY = readBounded(settings, QStringLiteral("dimY"), 30, minimumDim, maximumDim);
}

void CombineInterpolationBuilder::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("dimX"), QString::number(dimX), 0);
    settings.writeTag(QStringLiteral("dimY"), QString::number(dimY), 0);
}

} // namespace math
