/*
 * Builds a new project's channel table as text cells and converts the rows into projector and
 * render-client records. generateRows() lays the cells out in the order of the Column enum: six
 * per row, or eleven when the projector is sliced. fill() puts such rows into a model and rowsOf()
 * reads them back, edits included, so the converters parse text again through cellNumber(). The
 * slicing functions decide the number of rows per projector, and the same type and slicing must be
 * given to each step or rows and projectors no longer line up.
 */
#include "ChannelTable.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardItemModel>

#include <algorithm>

namespace ChannelTable {

namespace {

// Address of a group: the start address's trailing digits counted up, padded to their width.
class AddressTemplate
{
public:
    explicit AddressTemplate(const QString& start)
        : start(start)
    {
        static const QRegularExpression trailingDigits(QStringLiteral("(\\.*)(\\d+)$"));
        const QRegularExpressionMatch match = trailingDigits.match(start);
        if (!match.hasMatch())
            return;
        bool ok = false;
        const qlonglong number = match.captured(2).toLongLong(&ok, 10);
        // A digit run too long for qlonglong is counted from 0, still padded to its own width.
        base = ok ? number : 0;
        width = match.captured(2).size();
        prefix = start.left(match.capturedStart(2));
        numbered = true;
    }

    QString at(int group) const
    {
        if (!numbered)
            return start;
        // Padding keeps leading zeros: "node09" gives "node09" for group 0 and "node10" for group
        // 1. A number that outgrows the width is not cut.
        return prefix + QString::number(base + group, 10).rightJustified(width, QLatin1Char('0'));
    }

private:
    QString start;
    QString prefix;
    qlonglong base = 0;
    int width = 0;
    bool numbered = false;
};

} // namespace

bool isSliced(int type, int slicing)
{
    return type == Pavrin && slicing >= Slice1x2 && slicing <= Slice2x2;
}

int sliceColumns(int type, int slicing)
{
    return isSliced(type, slicing) && (slicing == Slice2x1 || slicing == Slice2x2) ? 2 : 1;
}

int sliceRows(int type, int slicing)
{
    return isSliced(type, slicing) && (slicing == Slice1x2 || slicing == Slice2x2) ? 2 : 1;
}

int slicesPerProjector(int type, int slicing)
{
    return sliceColumns(type, slicing) * sliceRows(type, slicing);
}

QStringList headerLabels(int type, int slicing)
{
    QStringList labels;
    // Indexed by the Column enum, so the order must follow it. The macro only marks the texts for
    // translation; the lookup happens below at run time.
    static const char* const names[] = { QT_TRANSLATE_NOOP("ProjectorPage", "name"),
        QT_TRANSLATE_NOOP("ProjectorPage", "IP"), QT_TRANSLATE_NOOP("ProjectorPage", "Channel"),
        QT_TRANSLATE_NOOP("ProjectorPage", "Port"), QT_TRANSLATE_NOOP("ProjectorPage", "width"),
        QT_TRANSLATE_NOOP("ProjectorPage", "height"), QT_TRANSLATE_NOOP("ProjectorPage", "Slice Width"),
        QT_TRANSLATE_NOOP("ProjectorPage", "Slice Height"), QT_TRANSLATE_NOOP("ProjectorPage", "Slice PosX"),
        QT_TRANSLATE_NOOP("ProjectorPage", "Slice PosY"),
        QT_TRANSLATE_NOOP("ProjectorPage", "Projector Num") };
    const int columns = isSliced(type, slicing) ? ProjectorNum + 1 : Height + 1;
    for (int column = 0; column < columns; ++column)
        labels << QCoreApplication::translate("ProjectorPage", names[column]);
    return labels;
}

bool isColumnVisible(int type, int column)
{
    switch (column) {
    case Ip:
        return type != Ndi;
    case Channel:
        return type == Pavrin || type == Warper4k;
    case Port:
        return type == Pavrin;
    default:
        return true;
    }
}

std::vector<QStringList> generateRows(const Settings& settings)
{
    const int columns = sliceColumns(settings.type, settings.slicing);
    const int rowsPerProjector = sliceRows(settings.type, settings.slicing);
    const int slices = columns * rowsPerProjector;
    const int total = std::max(0, settings.count) * slices;
    // With no limit per render computer, all rows form one group. A total of 0 makes this 0 as
    // well, but the loop that divides by it then never runs.
    const int groupSize = settings.channelsPerIG > 0 ? settings.channelsPerIG : total;
    const AddressTemplate address(settings.startAddress);

    std::vector<QStringList> rows;
    rows.reserve(total);
    for (int i = 0; i < total; ++i) {
        const int projector = i / slices;
        // Groups count table rows, so each slice uses up a channel. With 2x2 slicing and 4
        // channels per group, row 5 is projector 1, group 1, channel 1, slice 1. Warper4k numbers
        // its channels from 1, the others from 0.
        const int group = i / groupSize;
        const int channel = i - group * groupSize + (settings.type == Warper4k ? 1 : 0);

        QStringList row;
        row << QStringLiteral("Projector %1").arg(projector) << address.at(group);
        // Channels of a group are told apart either by channel number on the shared port 11000 or
        // by port with channel 0. In the second case channel 2 gets port 11010; the step of 5
        // leaves room for the two ports oscRows() derives from each.
        if (settings.useChannels)
            row << QString::number(channel) << QStringLiteral("11000");
        else
            row << QStringLiteral("0") << QString::number(11000 + 5 * channel);
        row << QString::number(settings.width) << QString::number(settings.height);
        if (slices >= 2) {
            // Slices run left to right, then down. The positions multiply before dividing: at
            // 1920x1080 in 2x2, slice 3 starts at 1 * 1920 / 2 = 960 and 1 * 1080 / 2 = 540.
            const int slice = i % slices;
            row << QString::number(settings.width / columns)
                << QString::number(settings.height / rowsPerProjector)
                << QString::number(slice % columns * settings.width / columns)
                << QString::number(slice / columns * settings.height / rowsPerProjector)
                << QString::number(projector);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<QStringList> rowsOf(const QAbstractItemModel& model)
{
    std::vector<QStringList> rows;
    rows.reserve(model.rowCount());
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.index(r, c).data(Qt::DisplayRole).toString();
        rows.push_back(row);
    }
    return rows;
}

void fill(QStandardItemModel& model, const QStringList& headers, const std::vector<QStringList>& rows)
{
    // Headers go with the rows on clear(), so they are set again first. The model owns the items
    // once appendRow() has taken them.
    model.clear();
    model.setHorizontalHeaderLabels(headers);
    for (const QStringList& row : rows) {
        QList<QStandardItem*> items;
        for (const QString& cell : row)
            items << new QStandardItem(cell);
        model.appendRow(items);
    }
}

bool withinMaxima(const std::vector<QStringList>& rows, int maxWidth, int maxHeight)
{
    // Only the upper bounds are tested, so a cell that is no number reads as 0 and passes.
    return std::all_of(rows.begin(), rows.end(), [&](const QStringList& row) {
        return cellNumber(row, Width) <= maxWidth && cellNumber(row, Height) <= maxHeight;
    });
}

int cellNumber(const QStringList& row, int column)
{
    // The column must not be negative; only the upper end is checked.
    return column < row.size() ? row.at(column).toInt(nullptr, 10) : 0;
}

std::string projectorType(int type, int slicing)
{
    switch (type) {
    case Ndi:
        return "ndi";
    case NorxeUnify:
        return "norxe_unify";
    case BarcoPulse:
        return "barco_pulse";
    case Tarn:
        return "tarn";
    case Warper4k:
        return "warper4k";
    default:
        return isSliced(type, slicing) ? "osc_multi" : "osc_single";
    }
}

int recordRow(int index, int type, int slicing)
{
    // Points at the projector's first slice: with 2x2 slicing projector 2 starts at row 8.
    return index * slicesPerProjector(type, slicing);
}

ProjectorData projectorRecord(const ProjectorData& held, const QStringList& row, int type, int slicing)
{
    // Starting from the held record preserves the fields not set below. Channel and port are
    // replaced along with name, address and resolution.
    ProjectorData record = held;
    record.name = row.value(Name).toStdString();
    record.ip = row.value(Ip).toStdString();
    record.channel = cellNumber(row, Channel);
    record.port = cellNumber(row, Port);
    record.res_x = cellNumber(row, Width);
    record.res_y = cellNumber(row, Height);
    record.dim_x = 30;
    record.dim_y = 20;
    record.type = projectorType(type, slicing);
    return record;
}

OscRows oscRows(const std::vector<QStringList>& rows, int type, int slicing)
{
    OscRows result;
    if (type != Pavrin)
        return result;
    const bool sliced = isSliced(type, slicing);
    for (size_t r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        const int port = cellNumber(row, Port);
        if (sliced) {
            OscMultiData data;
            // Several rows share a projector here, so its number comes from the cell. Unsliced
            // rows lack that cell and use their own index.
            data.projector = cellNumber(row, ProjectorNum);
            data.ip = row.value(Ip).toStdString();
            data.port = port;
            // Both extra ports follow from the row's port: 11000 gives 11001 for binary TCP and
            // 11002 for binary.
            data.binary_port = port + 2;
            data.binary_tcp_port = port + 1;
            data.channel = cellNumber(row, Channel);
            data.pos_x = cellNumber(row, SlicePosX);
            data.pos_y = cellNumber(row, SlicePosY);
            data.res_x = cellNumber(row, SliceWidth);
            data.res_y = cellNumber(row, SliceHeight);
            result.multi.push_back(data);
        } else {
            OscSingleData data;
            data.projector = int(r);
            data.ip = row.value(Ip).toStdString();
            data.port = port;
            data.binary_port = port + 2;
            data.binary_tcp_port = port + 1;
            data.channel = cellNumber(row, Channel);
            data.res_x = cellNumber(row, Width);
            data.res_y = cellNumber(row, Height);
            result.single.push_back(data);
        }
    }
    return result;
}

DotGrid dotGrid(int width, int height)
{
    DotGrid grid;
    const int longest = std::max(width, height);
    // Whole-number division throughout. For 1920x1080 the step is 39, giving (49 + 1) / 2 = 25
    // columns and (27 + 1) / 2 = 14 rows. A longest side under 49 gives step 0 and leaves the grid
    // at 0 x 0, which also avoids dividing by zero.
    const int step = longest / 49;
    if (step != 0) {
        grid.columns = (width / step + 1) / 2;
        grid.rows = (height / step + 1) / 2;
    }
    // The inner division drops its remainder before the scaling: 1920 / 98 = 19, times 1.1666 is
    // 22.
    grid.radius = int(double(longest / 98) * 1.1666);
    return grid;
}

} // namespace ChannelTable
