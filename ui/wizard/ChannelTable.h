#pragma once

#include "core/database/OscMultiData.h"
#include "core/database/OscSingleData.h"
#include "core/database/ProjectorData.h"

#include <QString>
#include <QStringList>

#include <vector>

class QAbstractItemModel;
class QStandardItemModel;

// The channel table of a new project: one row of text cells per channel (or per slice of a channel),
// generated from the channel page's settings and edited there, then turned into projector records and
// render-client rows when the project is created.
namespace ChannelTable {

enum ChannelType { Pavrin = 0, Ndi = 1, NorxeUnify = 2, BarcoPulse = 3, Tarn = 4, Warper4k = 5 };
enum Slicing { SliceOff = 0, Slice1x2 = 1, Slice2x1 = 2, Slice2x2 = 3 };

enum Column {
    Name = 0,
    Ip,
    Channel,
    Port,
    Width,
    Height,
    SliceWidth,
    SliceHeight,
    SlicePosX,
    SlicePosY,
    ProjectorNum,
};

// Largest resolution side the page accepts; fits every projector offered (Norxe Unify: 4096 × 2176).
constexpr int maxResolution = 8192;

struct Settings
{
    int type = Pavrin;
    int count = 1;
    QString startAddress = QStringLiteral("127.0.0.1");
    int channelsPerIG = 0; // 0: all channels on one render computer
    bool useChannels = true;
    int width = 1920;
    int height = 1080;
    int slicing = SliceOff;
};

// Slicing only applies to Pavrin; every other type has one slice per projector.
bool isSliced(int type, int slicing);
int sliceColumns(int type, int slicing);
int sliceRows(int type, int slicing);
int slicesPerProjector(int type, int slicing);

// Untranslated header labels: columns 0 to 5, plus 6 to 10 when sliced.
QStringList headerLabels(int type, int slicing);
// Whether the IP, Channel and Port columns show for a type.
bool isColumnVisible(int type, int column);

std::vector<QStringList> generateRows(const Settings& settings);
// Text cells of a table model, row by row.
std::vector<QStringList> rowsOf(const QAbstractItemModel& model);
// Replaces the model's rows and headers by the generated table (header texts as given).
void fill(QStandardItemModel& model, const QStringList& headers, const std::vector<QStringList>& rows);

// Every row's width and height within the maxima; an empty table is valid.
bool withinMaxima(const std::vector<QStringList>& rows, int maxWidth, int maxHeight);

// Base-10 cell value; text that is no number reads as 0, a missing cell too.
int cellNumber(const QStringList& row, int column);

// The projector record's driver type for a channel type.
std::string projectorType(int type, int slicing);
// The table row from which projector `index` (0-based) takes its record.
int recordRow(int index, int type, int slicing);
// `held` (the record the project holds for the channel) with the row's name, address, resolution and
// the default warp mesh 30 × 20; every other field is kept.
ProjectorData projectorRecord(const ProjectorData& held, const QStringList& row, int type, int slicing);

// Render-client rows, one per table row in table order: multi-output rows when sliced, single-output
// rows otherwise; both empty for every type but Pavrin. Ids are left to the database.
struct OscRows
{
    std::vector<OscMultiData> multi;
    std::vector<OscSingleData> single;
};
OscRows oscRows(const std::vector<QStringList>& rows, int type, int slicing);

// Default dot grid for a projector resolution: columns × rows circles of `radius` projector pixels.
struct DotGrid
{
    int columns = 0;
    int rows = 0;
    int radius = 0;
};
DotGrid dotGrid(int width, int height);

} // namespace ChannelTable
