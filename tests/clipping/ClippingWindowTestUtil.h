#pragma once

#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include <string>
#include <vector>

// The program's flavour for the length of a scope.
struct ScopedFlavour
{
    explicit ScopedFlavour(ClippingEditorWindow::Flavour flavour)
        : previous(ClippingEditorWindow::flavour())
    {
        ClippingEditorWindow::setFlavour(flavour);
    }
    ~ScopedFlavour() { ClippingEditorWindow::setFlavour(previous); }
    ClippingEditorWindow::Flavour previous;
};

// What a RecordingProjector of that size writes down for the cross-hair at pixel (x, y).
inline std::vector<std::string> crossHairCalls(int x, int y, int width, int height)
{
    return { "clearL1",
        "drawLineRGBL1 " + std::to_string(x) + " 0 " + std::to_string(x) + " " + std::to_string(height)
            + " 255 128 0",
        "drawLineRGBL1 0 " + std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(y)
            + " 255 128 0",
        "bufferSwapRequestL1" };
}
