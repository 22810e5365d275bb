/*
 * Builds a calCV for a fixed 1920 × 1080 camera, using f for both fx and fy and passing the other
 * arguments through unchanged.
 */
#include "tests/structuredlight/PinholeLens.h"

std::shared_ptr<calCV> pinholeLens(double f, double cx, double cy, double k1, double k2, double p1, double p2)
{
    CameraCalibration::TcamParam camera;
    camera.xp_max = 1920;
    camera.yp_max = 1080;
    camera.dxp = camera.dyp = 0.004;
    calCV::TcalParam p;
    p.fx = p.fy = f;
    p.cx = cx;
    p.cy = cy;
    p.K1 = k1;
    p.K2 = k2;
    p.P1 = p1;
    p.P2 = p2;
    return std::make_shared<calCV>("c", "l", camera, p, "", "", "");
}
