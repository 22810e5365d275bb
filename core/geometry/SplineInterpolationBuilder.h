#pragma once

#include "core/geometry/InterpolationBuilder.h"

namespace math {

class SplineInterpolationBuilder : public InterpolationBuilder
{
    Q_OBJECT
public:
    // The range its editor offers, and so the one a project file may set.
    static constexpr double minimumRegularization = 0.0;
    static constexpr double maximumRegularization = 99.99;

    explicit SplineInterpolationBuilder(double regularization = 0.0)
        : regularization(regularization)
    {
    }

    Interpolation::INTERPOLATION_TYPE type() const override { return Interpolation::SPLINE; }
    Interpolation* get(std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst) override;
    std::shared_ptr<Interpolation> getPtr(
        std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst) override;
    QWidget* getEditor() override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    double getRegularization() const { return regularization; }
    // Emits nothing: whoever changes the value on the user's behalf emits parametersChanged().
    void setRegularization(double value) { regularization = value; }

private:
    double regularization;
};

} // namespace math
