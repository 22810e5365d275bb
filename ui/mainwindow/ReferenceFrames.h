#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <QString>

#include <array>

// The frames that move the world onto selected reference points (mm), without any widget: the
// window reads the points and the dialog's choices, the world transform applies the result.

// What the second and third point mean, in the order of the origin dialog's mode box.
enum class OriginMode { FrontTop = 0, FrontRight = 1, RightTop = 2 };

using ReferenceTriple = std::array<amath::Avec3<double>, 3>;

// The text shown when three points give no frame: the first two coincide or all three lie on a line.
QString undefinedFrameText();

// Whether p0, p1, p2 span a frame: p1 apart from p0 and p2 off the line through them.
bool spansFrame(const ReferenceTriple& points);

// The frame T whose inverse puts the first point at the origin, the second on the positive y axis
// (positive x for RightTop) and the third on the positive side of the mode's plane. A target length
// above 0 scales T by |p1 - p0| / target, so that the first two points end up target apart. False,
// frame untouched and `error` set, when the points span no frame.
bool originFrame(const ReferenceTriple& points, OriginMode mode, double targetLength,
    amath::Ctransform3D& frame, QString* error = nullptr);

// The similarity M that carries the frame of the source points onto that of the target points (the
// first point onto the first, the second along the line of the first two, the third into their
// plane), with the uniform scale of the first two points' distances when `scaling`, else none.
// False, transform untouched and `error` set, when either triple spans no frame.
bool threePointTransform(const ReferenceTriple& source, const ReferenceTriple& target, bool scaling,
    amath::Ctransform3D& transform, QString* error = nullptr);
