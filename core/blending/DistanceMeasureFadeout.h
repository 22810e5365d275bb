#pragma once

#include "Fadeout.h"

// A parabolic fade over the rectangle left ... right, top ... bottom (normalised coordinates): 1 in
// its centre, falling to 0 on each edge, 0 outside. The defaults cover the whole area. The projector
// record uses it as its blanking.
class DistanceMeasureFadeout : public Fadeout
{
public:
    double fadeAt(const amath::Avec2<double>& p) const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    double left = 0.0;
    double right = 1.0;
    double top = 0.0;
    double bottom = 1.0;
};
