#include "core/geometry/SplineInterpolationBuilder.h"

#include "core/geometry/SplineInterpolation.h"
#include "core/geometry/widgets/SplineInterpolationEditor.h"
#include "core/project/qtXmlSettings.h"

namespace math {

Interpolation* SplineInterpolationBuilder::get(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
{
    auto* f = new SplineInterpolation;
    f->setRegularization(regularization);
    f->setCancelCheck(cancelCheck);
    f->calc_ptn(src, dst);
    return f;
}

std::shared_ptr<Interpolation> SplineInterpolationBuilder::getPtr(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
{
    auto f = std::make_shared<SplineInterpolation>();
    f->setRegularization(regularization);
    f->setCancelCheck(cancelCheck);
    f->calc_ptn(src, dst);
    return f;
}

QWidget* SplineInterpolationBuilder::getEditor()
{
    return new SplineInterpolationEditor(this, nullptr);
}

void SplineInterpolationBuilder::readFromXML(qtXmlSettings& settings)
{
    regularization = readBounded(
        settings, QStringLiteral("regularization"), 0.0, minimumRegularization, maximumRegularization);
}

void SplineInterpolationBuilder::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("regularization"), regularization, 0);
}

} // namespace math
