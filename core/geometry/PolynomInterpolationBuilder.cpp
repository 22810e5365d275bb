#include "core/geometry/PolynomInterpolationBuilder.h"

#include "core/geometry/PolynomInterpolation.h"
#include "core/geometry/widgets/PolynomInterpolationEditor.h"
#include "core/project/qtXmlSettings.h"

namespace math {

Interpolation* PolynomInterpolationBuilder::get(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
{
    auto* f = new PolynomInterpolation;
    f->calc_ptn(std::move(src), std::move(dst), degree);
    return f;
}

std::shared_ptr<Interpolation> PolynomInterpolationBuilder::getPtr(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
{
    auto f = std::make_shared<PolynomInterpolation>();
    f->calc_ptn(std::move(src), std::move(dst), degree);
    return f;
}

QWidget* PolynomInterpolationBuilder::getEditor()
{
    return new PolynomInterpolationEditor(this, nullptr);
}

void PolynomInterpolationBuilder::readFromXML(qtXmlSettings& settings)
{
    degree = readBounded(settings, QStringLiteral("grad"), 5, minimumDegree, maximumDegree);
}

void PolynomInterpolationBuilder::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("grad"), QString::number(degree), 0);
}

} // namespace math
