#pragma once

class HvlGLWidget;
struct View3dContent;
struct View3dSwitches;

// Puts the content into the view's slots: slot counts, placements, flags and display lists, old lists
// deleted; a slot the view does not have is skipped. Nothing without a valid GL context.
void showView3dContent(HvlGLWidget& view, const View3dContent& content, const View3dSwitches& switches);
