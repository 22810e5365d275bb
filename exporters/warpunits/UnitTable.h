#pragma once

#include "core/project/SorelProject.h"

#include <algorithm>
#include <vector>

// The unit tables keep one row per projector of the project, in project order: rows past the count
// are dropped and new rows start from fill(projector record). Returns whether the table changed.
template <typename Row, typename Fill>
bool followProjectorCount(std::vector<Row>& rows, SorelProject* project, Fill fill)
{
    const size_t n = project ? project->projectors.size() : 0;
    if (rows.size() == n)
        return false;
    rows.resize(std::min(rows.size(), n));
    while (rows.size() < n) {
        Row row;
        fill(row, project->getProjectorDataAt(int(rows.size())));
        rows.push_back(row);
    }
    return true;
}
