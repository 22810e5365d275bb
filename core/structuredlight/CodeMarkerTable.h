#pragma once

#include <QStringList>

#include <vector>

// The 217 coded markers, one line each: the label right-aligned in six characters, two spaces, then
// the 14 ring bits b1 … b14 each followed by a space. Row i of the table is marker index i.
extern const char codeMarkerTableText[];

// The same rows as drawCode reads them: "label  b1 b2 … b14", no padding, no trailing space.
QStringList codeMarkerDrawingList();

// The labels (coded-marker IDs) of the rows, by marker index 0 to 216.
const std::vector<int>& codeMarkerLabels();
