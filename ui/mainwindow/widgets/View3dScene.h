#pragma once

class HvlGLWidget;
struct View3dContent;
struct View3dSwitches;

// The view's cloud slots as the content fills them.
constexpr int kMeasuredSlot = 0, kTarvikSlot = 1, kScanSlot = 2, kReferenceSlot = 3,
              kSelectedReferenceSlot = 4, kFootprintSlot = 5, kCloudSlots = 6;

// Shows or hides one cloud slot; a slot the view does not have is skipped.
void setView3dCloudVisible(HvlGLWidget& view, int slot, bool visible);

// Puts the content into the view's slots: slot counts, placements, flags and display lists, old lists
// deleted; a slot the view does not have is skipped. Nothing without a valid GL context.
void showView3dContent(HvlGLWidget& view, const View3dContent& content, const View3dSwitches& switches);
