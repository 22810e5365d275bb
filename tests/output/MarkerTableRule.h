#pragma once

#include <algorithm>
#include <array>
#include <vector>

// The coded-marker table rebuilt from its rule, independently of the table the system ships: every
// rotation class of 14-bit words with eight ones, stored in the rotation with b5 = b10 = 1, b14 = 0 and
// the smallest label, ordered by label.
struct MarkerRow
{
    int label = 0;
    std::array<int, 14> bits {}; // b1 .. b14
};

inline std::vector<MarkerRow> markerTableByRule()
{
    auto labelOf = [](const std::array<int, 14>& b) {
        const int order[] = { 2, 3, 4, 6, 7, 8, 9, 11, 12, 13 };
        int label = 1;
        for (int i = 0; i < 10; ++i)
            label += b[order[i] - 1] << i;
        return label;
    };
    auto rotate = [](int word, int by) { return ((word << by) | (word >> (14 - by))) & 0x3fff; };
    std::vector<bool> seen(1 << 14, false);
    std::vector<MarkerRow> rows;
    for (int word = 0; word < (1 << 14); ++word) {
        if (__builtin_popcount(static_cast<unsigned>(word)) != 8 || seen[word])
            continue;
        MarkerRow best;
        best.label = 1 << 30;
        for (int by = 0; by < 14; ++by) {
            const int r = rotate(word, by);
            seen[r] = true;
            std::array<int, 14> b {};
            for (int k = 0; k < 14; ++k)
                b[k] = (r >> (13 - k)) & 1; // b1 is the leading bit
            if (b[4] != 1 || b[9] != 1 || b[13] != 0)
                continue;
            const int label = labelOf(b);
            if (label < best.label) {
                best.label = label;
                best.bits = b;
            }
        }
        rows.push_back(best);
    }
    std::sort(
        rows.begin(), rows.end(), [](const MarkerRow& a, const MarkerRow& b) { return a.label < b.label; });
    return rows;
}
