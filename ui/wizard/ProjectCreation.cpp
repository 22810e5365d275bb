/*
 * Turns what a wizard collected into project objects and database rows: channel records with dot
 * grids, OSC rows, a shaped screen and marker points sampled from it. The functions keep no state;
 * each works on the project, database or screen handed in. ChannelTable alone knows the table
 * layout, so the channel step and the render-client step both go through it. Markers come from the
 * screen's current mesh and transform, so the screen has to be shaped first.
 */
#include "ui/wizard/ProjectCreation.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/wizard/ChannelTable.h"

#include <cmath>
#include <limits>
#include <memory>

namespace ProjectCreation {

bool applyChannels(SorelProjectKestrel& project, const std::vector<QStringList>& rows, int projectorCount,
    int channelType, int slicing, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    for (int j = 0; j < projectorCount; ++j) {
        // Tested before indexing, and numbers run from 0: with 2 channels and a projectorCount of
        // 3, channels 0 and 1 are set and the message names channel 2.
        if (size_t(j) >= project.channels.size())
            return fail(QStringLiteral("The project holds no channel %1.").arg(j));
        HvlChannel* channel = project.channels[size_t(j)];
        const int row = ChannelTable::recordRow(j, channelType, slicing);
        // A row that is negative or past the end gives empty cells instead of a read outside the
        // table; the record is then still built, from the channel's current data.
        const QStringList cells = row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : QStringList();
        const ProjectorData record = ChannelTable::projectorRecord(
            project.getProjectorDataByNum(channel->getNumber()), cells, channelType, slicing);
        channel->setProjectorData(record);
        Cprojector_base* base = project.getBaseProjector(record.num);
        if (!base)
            return fail(QStringLiteral("Projector %1 has no capture object.").arg(record.num));
        const ChannelTable::DotGrid grid = ChannelTable::dotGrid(record.res_x, record.res_y);
        base->dotCount = cv::Vec2i(grid.columns, grid.rows);
        base->dotRadius = grid.radius;
        // Emitted once both dotCount and dotRadius are set, so directly connected slots see a
        // matching pair.
        emit base->settingsChanged();
    }
    return true;
}

bool writeRenderClientRows(
    DbSqlite3& database, const std::vector<QStringList>& rows, int channelType, int slicing)
{
    if (!database.db)
        return false;
    const ChannelTable::OscRows osc = ChannelTable::oscRows(rows, channelType, slicing);
    for (const OscMultiData& row : osc.multi)
        database.insertOscMultiData(std::make_shared<OscMultiData>(row));
    for (const OscSingleData& row : osc.single)
        database.insertOscSingleData(std::make_shared<OscSingleData>(row));
    return true;
}

bool shapeScreen(Mapping& screen, int screenType, const AssistantValues& values)
{
    return applyAssistantValues(screenType, values, screen);
}

// Example for the fixed limit: 5.0 and 5.05 are equal. The relative limit takes over only above
// about 839,000, where magnitude times epsilon exceeds 0.1: 2000000 and 2000000.125 are equal, as
// the limit there is about 0.24.
bool sameCoordinate(double a, double b)
{
    const float fa = float(a);
    const float fb = float(b);
    const float difference = std::fabs(fa - fb);
    return difference <= 0.1f
        || difference <= std::max(std::fabs(fa), std::fabs(fb)) * std::numeric_limits<float>::epsilon();
}

std::vector<TcontrolPoint> referenceMarkers(Mapping& screen)
{
    const math::CMesh mesh = screen.getAsMesh(3, 2);
    std::vector<TcontrolPoint> markers;
    // A tessellation this coarse always passes; a finer one would flood the marker list.
    if (mesh.indices.size() / 3 > 99)
        return markers;
    std::vector<amath::Avec3<double>> kept;
    for (const amath::Avec3<double>& vertex : mesh.coords) {
        // The first of several equal vertices stays, so mesh order is kept. The comparison uses
        // untransformed coordinates; the 0.1 limit therefore applies before the screen is moved or
        // scaled.
        bool seen = false;
        for (const amath::Avec3<double>& other : kept)
            seen = seen
                || (sameCoordinate(vertex.x, other.x) && sameCoordinate(vertex.y, other.y)
                    && sameCoordinate(vertex.z, other.z));
        if (!seen)
            kept.push_back(vertex);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        const amath::Avec3<double> world = screen.transform.apply(kept[i]);
        TcontrolPoint marker;
        // Numbered after the duplicates are gone, so codes have no gaps: 6 vertices with 1 repeat
        // give 0 to 4.
        marker.code = int(i);
        marker.x = world.x;
        marker.y = world.y;
        marker.z = world.z;
        markers.push_back(marker);
    }
    return markers;
}

} // namespace ProjectCreation
