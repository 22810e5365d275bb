#pragma once

#include "core/blending/Fadeout.h"

#include <QByteArray>
#include <QString>

class qtXmlSettings;

// A fade of one value everywhere.
class ConstantFade : public Fadeout
{
public:
    explicit ConstantFade(double value)
        : value(value)
    {
    }
    double fadeAt(const amath::Avec2<double>&) const override { return value; }
    double value;
};

// A store loaded from "<project version="4.0"><fade>inner</fade></project>" with its cursor inside
// "fade", as a shape's owner places it.
void loadFadeGroup(qtXmlSettings& settings, const QString& inner);

// The document bytes after the shape wrote itself into an empty "fade" group.
QByteArray writeFadeGroup(Fadeout& shape);

// Writes the shape, saves the document to a compressed file, loads that file into `settings` and
// reads the group into `into`: the way a project file carries a shape.
void roundTrip(Fadeout& shape, Fadeout& into);
