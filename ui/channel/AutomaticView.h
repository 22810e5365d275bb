#pragma once

#include <vector>

class FrustumGenerator3D;
class HvlChannel;
class SorelProject;

// Replaces the view of each channel (in order; null ones are skipped) by the view `project` proposes
// for its projector with the given options, stored in the channel's own project; a channel without
// a project gets none. Returns the projectors for which no view could be proposed (no mesh, closed
// database): their stored views stay as they were.
std::vector<int> replaceViewsAutomatically(
    SorelProject& project, const std::vector<HvlChannel*>& channels, const FrustumGenerator3D& options);
