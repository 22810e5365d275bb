#pragma once

#include <QJsonObject>
#include <QString>

#include <utility>
#include <vector>

using AwdGrid = std::vector<std::pair<double, double>>;

// What awddecode.py reads from a warping.awd: its "errors" list (empty when sound) and its summary.
// With a grid, the points, slots and releases are derived again from it and compared.
struct AwdCheck
{
    unsigned bumper = 128; // 0: written without bumper
    unsigned patchIdxSize = 12;
    float cacheUse = 0.75f;
};
QJsonObject decodeAwd(
    const QString& file, const AwdCheck& check, const AwdGrid* grid = nullptr, int width = 0, int height = 0);
// The decoder's errors joined for a failure message.
QString awdErrors(const QJsonObject& decoded);
