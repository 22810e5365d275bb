/*
 * Splits the marker table into lines once, at construction, and a line into its tokens anew for
 * each query.
 */
#include "ui/screen/CodeMarker.h"

#include "core/project/Helpers.h"
#include "core/structuredlight/CodeMarkerTable.h"
#include "ui/screen/MarkerProjector.h"

CodeMarker::CodeMarker()
    : lines(splitString(codeMarkerTableText, "\n"))
{
}

int CodeMarker::getCode(int index) const
{
    if (!contains(index))
        return -1;
    const std::vector<std::string> tokens = splitString(lines[size_t(index)], " ");
    return tokens.empty() ? -1 : layoutTokenToInt(tokens.front());
}

std::vector<bool> CodeMarker::bits(int index) const
{
    if (!contains(index))
        return {};
    const std::vector<std::string> tokens = splitString(lines[size_t(index)], " ");
    std::vector<bool> ring;
    // Token 0 is the code number, so a line starting "7 1 0 1" yields true, false, true; a token
    // other than 1 counts as false.
    for (size_t i = 1; i < tokens.size(); ++i)
        ring.push_back(layoutTokenToInt(tokens[i]) == 1);
    return ring;
}
