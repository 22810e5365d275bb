#pragma once

#include "core/database/TcontrolPoint.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <vector>

// The arithmetic of the reference-marker panel's generated and renumbered points, without any widget.
// Coordinates in millimetres; rows are indexes into the point list.

// The largest code plus one; 0 for an empty list.
int nextControlPointCode(const std::vector<TcontrolPoint>& points);
// The smallest code of 0 or more that no point uses.
int smallestFreeControlPointCode(const std::vector<TcontrolPoint>& points);

// The labels of the coded-marker table, by marker index 0 to 216.
const std::vector<int>& codeMarkerIds();

// Whether two vertices count as one marker place: in single precision, each coordinate pair differs
// by at most 0.1 or by at most 2^-23 times the larger magnitude (so seams and poles coincide).
bool verticesNear(const amath::Avec3<double>& a, const amath::Avec3<double>& b);
// The vertices in order, less those near an earlier kept one.
std::vector<amath::Avec3<double>> distinctVertices(const std::vector<amath::Avec3<double>>& vertices);

// The candidates carried from the screen's local frame into the project frame, with consecutive codes
// from firstCode, empty names and newPoint false.
std::vector<TcontrolPoint> markersOnScreen(const std::vector<amath::Avec3<double>>& candidates,
    const amath::Ctransform3D& screenTransform, int firstCode);
// count points at the origin with consecutive codes from firstCode, newPoint true.
std::vector<TcontrolPoint> placeholderPoints(int count, int firstCode);

// Each row's code plus shift, clamped to 0 to 216, becomes the coded-marker label of that index.
void convertIndexesToCodeMarkerIds(
    std::vector<TcontrolPoint>& points, const std::vector<int>& rows, int shift);
// Adds the shift to each row's code, 0 at the lowest.
void shiftControlPointCodes(std::vector<TcontrolPoint>& points, const std::vector<int>& rows, int shift);
