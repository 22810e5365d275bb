/*
 * Builds lens models from plain numbers, with one focal length for both axes and the same pixel
 * pitch in x and y, so pixels are square; pinholeLens() passes its values through pinholeParams()
 * with K3 at zero.
 */
#include "tests/common/PinholeLens.h"

calCV::TcalParam pinholeParams(
    double f, double cx, double cy, double k1, double k2, double k3, double p1, double p2, double confidence)
{
    calCV::TcalParam p;
    p.fx = p.fy = f;
    p.cx = cx;
    p.cy = cy;
    p.K1 = k1;
    p.K2 = k2;
    p.K3 = k3;
    p.P1 = p1;
    p.P2 = p2;
    p.confidence = confidence;
    return p;
}

std::shared_ptr<calCV> pinholeLens(double f, double cx, double cy, double k1, double k2, double p1, double p2)
{
    CameraCalibration::TcamParam camera;
    camera.xp_max = 1920;
    camera.yp_max = 1080;
    camera.dxp = camera.dyp = 0.004;
    return std::make_shared<calCV>(
        "c", "l", camera, pinholeParams(f, cx, cy, k1, k2, 0.0, p1, p2), "", "", "");
}
