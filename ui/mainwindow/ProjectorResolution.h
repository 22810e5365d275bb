#pragma once

#include <QList>

#include <vector>

class Cprojector_base;
class SorelProjectKestrel;

// A new output size for projectors, without any widget: the window asks for the size and reports.

// What a resolution change did, by projector number.
struct ResolutionChange
{
    // Records given the new size.
    std::vector<int> changed;
    // Among them those whose stored size had a zero side: no scale exists, so their dot layout kept
    // its values.
    std::vector<int> unscaled;
};

// Multiplies the dot radius and the ordinary and Tarvik paddings (projector pixels) by sx across and
// sy down, each product truncated toward zero.
void rescaleDotLayout(Cprojector_base& projector, double sx, double sy);

// Gives the projector records at the list rows, in that order, the size width x height and rescales
// the dot layout of their capture objects in proportion, announcing it and re-initialising them.
// Records already at that size and rows outside the list are left alone.
ResolutionChange changeProjectorResolution(
    SorelProjectKestrel& project, const QList<int>& rows, int width, int height);
