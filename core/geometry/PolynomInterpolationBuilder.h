#pragma once

#include "core/geometry/InterpolationBuilder.h"

namespace math {

class PolynomInterpolationBuilder : public InterpolationBuilder
{
    Q_OBJECT
public:
    // The degrees its editor offers, and so the ones a project file may set.
    static constexpr int minimumDegree = 3;
    static constexpr int maximumDegree = 15;

    explicit PolynomInterpolationBuilder(int degree = 5)
        : degree(degree)
    {
    }

    Interpolation::INTERPOLATION_TYPE type() const override { return Interpolation::POLYNOM; }
    Interpolation* get(std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst) override;
    std::shared_ptr<Interpolation> getPtr(
        std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst) override;
    QWidget* getEditor() override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    int getDegree() const { return degree; }
    // Emits nothing: whoever changes the value on the user's behalf emits parametersChanged().
    void setDegree(int value) { degree = value; }

private:
    int degree;
};

} // namespace math
