#pragma once

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include <QDomElement>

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

// Replaces the children of the settings group with one tag element per row, each filled by
// fill(element, row): how every exporter stores its unit or name table.
template <typename Rows, typename Fill>
void writeRowGroup(
    qtXmlSettings& settings, const QString& group, const QString& tag, const Rows& rows, Fill fill)
{
    const auto inGroup = settings.enterGroup(group);
    settings.clear();
    for (const auto& row : rows) {
        QDomElement element = settings.document.createElement(tag);
        fill(element, row);
        settings.current.appendChild(element);
    }
}

// Calls read(index, element) for every tag child of the settings group, in one pass and with the
// cursor inside the child; nothing when the group is missing.
template <typename Read>
void readRowGroup(qtXmlSettings& settings, const QString& group, const QString& tag, Read read)
{
    if (const auto inGroup = settings.enter(group))
        settings.forEachTag(tag, read);
}
