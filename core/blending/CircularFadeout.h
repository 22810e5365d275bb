#pragma once

#include "Fadeout.h"

// A radial fade around the centre (0.5, 0.5): startValue up to radius start, stopValue beyond radius
// stop, linear in between. The defaults give 1 inside the circle of radius 0.5 and 0 outside.
class CircularFadeout : public Fadeout
{
public:
    double fadeAt(const amath::Avec2<double>& p) const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    float start = 0.5f;
    float stop = 0.5f;
    double startValue = 1.0;
    double stopValue = 0.0;
};
