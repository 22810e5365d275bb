#pragma once

#include "core/geometry/Avec2.h"

class QImage;
class qtXmlSettings;

// A factor over the normalised area of a projector image or blend region (x from the left edge, y
// from the top edge, each 0 to 1), normally between 0 and 1. The base itself is the neutral shape:
// 1 everywhere, nothing stored.
//
// fadeAt may run on several blending threads at once, also on one shared shape, and changes nothing.
// Reading, writing and resizing run on the GUI thread while no blend computation is under way.
class Fadeout
{
public:
    Fadeout() = default;
    Fadeout(const Fadeout&) = default;
    Fadeout& operator=(const Fadeout&) = default;
    virtual ~Fadeout();

    virtual double fadeAt(const amath::Avec2<double>& p) const;
    // out[i] = fadeAt(in[i]) for i < n; shapes override it to spare a call per point.
    virtual void fadePoints(const amath::Avec2<double>* in, double* out, int n) const;
    // Keys are children of the element the owner has entered; the owner chooses element and class.
    virtual void readFromXML(qtXmlSettings& settings);
    virtual void writeToXML(qtXmlSettings& settings);

    // Opaque ARGB32 grey trunc(255 * f^(1/gamma)) per pixel, taken modulo 256 (values above 1 wrap).
    // Pixel (i, j) samples (i / (width - 1), j / (height - 1)); a single column or row samples 0.
    // A width or height below 1 gives the image as created, without pixels.
    QImage getImage(int width, int height, double gamma) const;
    // The grey byte getImage gives a fade value.
    static int greyByte(double fade, double gamma);
    // Position of node or pixel i of n over 0 ... 1; a lone node has no spacing and sits at 0.
    static double nodePosition(int i, int n);
};
