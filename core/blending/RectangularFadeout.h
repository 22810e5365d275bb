#pragma once

#include "Fadeout.h"

// An edge fade: for each edge the fade is 0 beyond its Stop line and 1 inside its Start line, with a
// linear ramp between. An edge whose Start does not lie inside its Stop has no ramp. Corners take the
// product of the ramps (smoothCorners) or their minimum. The defaults give 1 over the whole area.
class RectangularFadeout : public Fadeout
{
public:
    double fadeAt(const amath::Avec2<double>& p) const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    // Normalised coordinates: y for bottom and top, x for left and right.
    float bottomStart = 1.0f;
    float bottomStop = 1.0f;
    float topStart = 0.0f;
    float topStop = 0.0f;
    float leftStart = 0.0f;
    float leftStop = 0.0f;
    float rightStart = 1.0f;
    float rightStop = 1.0f;
    bool smoothCorners = true;
};
