#pragma once

#include "Fadeout.h"

// A parabolic fade over the rectangle left ... right, top ... bottom (normalised coordinates): 1 in
// its centre, falling to 0 on each edge, 0 outside. The defaults cover the whole area. The projector
// record uses it as its blanking. A rectangle without inside (far edge not beyond the near one, or
// an edge that is no number) fades to 0 everywhere; the reader refuses one with a warning and keeps
// the edges it had.
class DistanceMeasureFadeout : public Fadeout
{
public:
    double fadeAt(const amath::Avec2<double>& p) const override;
    void fadePoints(const amath::Avec2<double>* in, double* out, int n) const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    double left = 0.0;
    double right = 1.0;
    double top = 0.0;
    double bottom = 1.0;
};
