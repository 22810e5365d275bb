#pragma once

#include <string>
#include <vector>

// Read access to the marker code table: line i is the marker of code index i, its code number first,
// then its 14 ring bits, tokens separated by blanks.
class CodeMarker
{
public:
    CodeMarker();

    // The number printed beside the marker of that index; -1 for an index without a line (outside
    // 0 .. count() - 1) or a line without tokens.
    int getCode(int index) const;
    // The ring bits of that index in table order, the first of them for the top dot; empty for an index
    // without a line.
    std::vector<bool> bits(int index) const;
    bool contains(int index) const { return index >= 0 && index < count(); }
    int count() const { return int(lines.size()); }

    // The table's lines in table order, without line ends.
    std::vector<std::string> lines;
};
