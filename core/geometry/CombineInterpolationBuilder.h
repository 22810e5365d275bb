#pragma once

#include "core/geometry/InterpolationBuilder.h"

namespace math {

// Its grid size changes only through the project file.
class CombineInterpolationBuilder : public InterpolationBuilder
{
    Q_OBJECT
public:
    // Grid cells per direction a project file may set. Below 3 the degree-3 rational weights vanish;
    // each evaluation sums over every grid node, and 100 x 100 cells already outnumber the dots of
    // any projector's grid.
    static constexpr int minimumDim = 3;
    static constexpr int maximumDim = 100;

    explicit CombineInterpolationBuilder(int dimX = 30, int dimY = 30)
        : dimX(dimX)
        , dimY(dimY)
    {
    }

    Interpolation::INTERPOLATION_TYPE type() const override { return Interpolation::COMBINE; }
    Interpolation* get(std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst) override;
    std::shared_ptr<Interpolation> getPtr(
        std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst) override;
    QWidget* getEditor() override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    amath::Avec2<int> getDim() const { return amath::Avec2<int>(dimX, dimY); }
    void setDim(amath::Avec2<int> dim)
    {
        dimX = dim.x;
        dimY = dim.y;
    }

private:
    int dimX;
    int dimY;
};

} // namespace math
