/*
 * Checks the wizard's channel table from the settings through to the records made from it.
 * generateRows turns a Settings value into rows of text cells, and later tests feed such rows to
 * the item model, the resolution limits, the projector records and the render client rows. Cells
 * stay strings along that path, so the last two steps have to parse the numbers again.
 * slicedSettings gives several tests the same sliced run, and the first test spells out its rows
 * in full. The dot grid test at the end stands apart and works from plain sizes.
 */
#include "ui/wizard/ChannelTable.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace ChannelTable;

namespace {

// Fixes the type of the braced rows in the case list: each inner brace becomes a QStringList and
// the outer one the list of rows, so a single row in double braces cannot be taken for another
// vector constructor.
std::vector<QStringList> table(std::initializer_list<QStringList> rows)
{
    return std::vector<QStringList>(rows);
}

// Joins cells with commas and rows with line breaks, so a failed comparison prints the actual
// table in a form that can be held against the expected one.
QString describe(const std::vector<QStringList>& rows)
{
    QStringList lines;
    for (const QStringList& row : rows)
        lines << row.join(QLatin1Char(','));
    return lines.join(QLatin1Char('\n'));
}

// The settings of the wizard run the tests share: three projectors in 2 × 2 slices, four slices per
// render computer, numbering from a zero-padded address.
Settings slicedSettings()
{
    Settings settings;
    settings.count = 3;
    settings.slicing = Slice2x2;
    settings.startAddress = QStringLiteral("127.0.0.09");
    settings.channelsPerIG = 4;
    return settings;
}

} // namespace

// Output rows are numbered through, one per projector or one per slice. With n = channelsPerIG,
// row i sits on computer i / n, which advances the start address, and takes place i % n on it,
// which gives the channel or the port. A plain row has six cells; a sliced one adds slice width,
// height, x, y and the projector number.
TEST(ChannelTable, RowsFollowTypeCountAddressGroupsAndSlicing)
{
    struct Case
    {
        const char* what;
        Settings settings;
        std::vector<QStringList> rows;
    };
    // Starts from fresh default Settings for each case, so nothing carries over between cases.
    // Fields a case leaves alone rely on the defaults, and changing a default therefore breaks
    // many of the rows below.
    auto with = [](auto change) {
        Settings settings;
        change(settings);
        return settings;
    };
    const Case cases[] = {
        { "defaults", Settings(), table({ { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080" } }) },
        { "two channels per computer", with([](Settings& s) {
             // Two channels fill a computer: projector 2 gets address step 2 / 2 = 1 and channel 2
             // % 2 = 0.
             s.count = 4;
             s.channelsPerIG = 2;
         }),
            table({ { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080" },
                { "Projector 1", "127.0.0.1", "1", "11000", "1920", "1080" },
                { "Projector 2", "127.0.0.2", "0", "11000", "1920", "1080" },
                { "Projector 3", "127.0.0.2", "1", "11000", "1920", "1080" } }) },
        { "ports instead of channels", with([](Settings& s) {
             // Without channels the place on the computer moves the port in steps of 5 and the
             // channel cell stays 0. Projector 3 has place 3 % 2 = 1, hence 11000 + 1 × 5 = 11005.
             s.count = 4;
             s.channelsPerIG = 2;
             s.useChannels = false;
         }),
            table({ { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080" },
                { "Projector 1", "127.0.0.1", "0", "11005", "1920", "1080" },
                { "Projector 2", "127.0.0.2", "0", "11000", "1920", "1080" },
                { "Projector 3", "127.0.0.2", "0", "11005", "1920", "1080" } }) },
        { "padded digits keep their width", with([](Settings& s) {
             // The digits at the end are counted up at their given width: 09 is followed by 10 and
             // not by 010, and the dots before them are left alone.
             s.count = 3;
             s.channelsPerIG = 1;
             s.startAddress = QStringLiteral("10.0.0.09");
         }),
            table({ { "Projector 0", "10.0.0.09", "0", "11000", "1920", "1080" },
                { "Projector 1", "10.0.0.10", "0", "11000", "1920", "1080" },
                { "Projector 2", "10.0.0.11", "0", "11000", "1920", "1080" } }) },
        { "host name without digits", with([](Settings& s) {
             // With no digits at the end there is nothing to count up, so both computers keep the
             // same text instead of getting an invented suffix.
             s.count = 2;
             s.channelsPerIG = 1;
             s.startAddress = QStringLiteral("render-host");
         }),
            table({ { "Projector 0", "render-host", "0", "11000", "1920", "1080" },
                { "Projector 1", "render-host", "0", "11000", "1920", "1080" } }) },
        { "Warper4k counts channels from 1", with([](Settings& s) {
             // The digit run is five wide here, so projector 5 moves on by 5 / 5 = 1 to SN:00001.
             // Its channel is 5 % 5 + 1 = 1.
             s.type = Warper4k;
             s.count = 7;
             s.channelsPerIG = 5;
             s.startAddress = QStringLiteral("SN:00000");
         }),
            table({ { "Projector 0", "SN:00000", "1", "11000", "1920", "1080" },
                { "Projector 1", "SN:00000", "2", "11000", "1920", "1080" },
                { "Projector 2", "SN:00000", "3", "11000", "1920", "1080" },
                { "Projector 3", "SN:00000", "4", "11000", "1920", "1080" },
                { "Projector 4", "SN:00000", "5", "11000", "1920", "1080" },
                { "Projector 5", "SN:00001", "1", "11000", "1920", "1080" },
                { "Projector 6", "SN:00001", "2", "11000", "1920", "1080" } }) },
        { "2x2 slices", with([](Settings& s) {
             // A slice measures 1920 / 2 = 960 by 1080 / 2 = 540, and slices run left to right
             // before top to bottom. The default channelsPerIG has room for all eight, so channels
             // run on across projectors: slice 2 of projector 1 is channel 1 × 4 + 2 = 6.
             s.count = 2;
             s.slicing = Slice2x2;
         }),
            table({ { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080", "960", "540", "0", "0", "0" },
                { "Projector 0", "127.0.0.1", "1", "11000", "1920", "1080", "960", "540", "960", "0", "0" },
                { "Projector 0", "127.0.0.1", "2", "11000", "1920", "1080", "960", "540", "0", "540", "0" },
                { "Projector 0", "127.0.0.1", "3", "11000", "1920", "1080", "960", "540", "960", "540", "0" },
                { "Projector 1", "127.0.0.1", "4", "11000", "1920", "1080", "960", "540", "0", "0", "1" },
                { "Projector 1", "127.0.0.1", "5", "11000", "1920", "1080", "960", "540", "960", "0", "1" },
                { "Projector 1", "127.0.0.1", "6", "11000", "1920", "1080", "960", "540", "0", "540", "1" },
                { "Projector 1", "127.0.0.1", "7", "11000", "1920", "1080", "960", "540", "960", "540",
                    "1" } }) },
        { "1x2 slices", with([](Settings& s) { s.slicing = Slice1x2; }),
            table(
                { { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080", "1920", "540", "0", "0", "0" },
                    { "Projector 0", "127.0.0.1", "1", "11000", "1920", "1080", "1920", "540", "0", "540",
                        "0" } }) },
        { "2x1 slices of an odd width", with([](Settings& s) {
             // 1921 / 2 is cut to 960 for both slices and the second starts at 960, so together
             // they cover 1920 of the 1921 columns.
             s.slicing = Slice2x1;
             s.width = 1921;
         }),
            table(
                { { "Projector 0", "127.0.0.1", "0", "11000", "1921", "1080", "960", "1080", "0", "0", "0" },
                    { "Projector 0", "127.0.0.1", "1", "11000", "1921", "1080", "960", "1080", "960", "0",
                        "0" } }) },
        { "slicing is Pavrin's only", with([](Settings& s) {
             // A slicing value that is set for another type adds neither rows nor cells: the one
             // default projector still gives one row of six.
             s.type = NorxeUnify;
             s.slicing = Slice2x2;
             s.channelsPerIG = 1;
             s.width = 4096;
             s.height = 2176;
         }),
            table({ { "Projector 0", "127.0.0.1", "0", "11000", "4096", "2176" } }) },
        { "the wizard run", slicedSettings(),
            table({ { "Projector 0", "127.0.0.09", "0", "11000", "1920", "1080", "960", "540", "0", "0",
                        "0" },
                { "Projector 0", "127.0.0.09", "1", "11000", "1920", "1080", "960", "540", "960", "0", "0" },
                { "Projector 0", "127.0.0.09", "2", "11000", "1920", "1080", "960", "540", "0", "540", "0" },
                { "Projector 0", "127.0.0.09", "3", "11000", "1920", "1080", "960", "540", "960", "540",
                    "0" },
                { "Projector 1", "127.0.0.10", "0", "11000", "1920", "1080", "960", "540", "0", "0", "1" },
                { "Projector 1", "127.0.0.10", "1", "11000", "1920", "1080", "960", "540", "960", "0", "1" },
                { "Projector 1", "127.0.0.10", "2", "11000", "1920", "1080", "960", "540", "0", "540", "1" },
                { "Projector 1", "127.0.0.10", "3", "11000", "1920", "1080", "960", "540", "960", "540",
                    "1" },
                { "Projector 2", "127.0.0.11", "0", "11000", "1920", "1080", "960", "540", "0", "0", "2" },
                { "Projector 2", "127.0.0.11", "1", "11000", "1920", "1080", "960", "540", "960", "0", "2" },
                { "Projector 2", "127.0.0.11", "2", "11000", "1920", "1080", "960", "540", "0", "540", "2" },
                { "Projector 2", "127.0.0.11", "3", "11000", "1920", "1080", "960", "540", "960", "540",
                    "2" } }) },
        { "no projectors", with([](Settings& s) { s.count = 0; }), {} },
    };
    for (const Case& c : cases) {
        const std::vector<QStringList> rows = generateRows(c.settings);
        EXPECT_EQ(rows, c.rows) << c.what << "\n" << describe(rows).toStdString();
    }
}

// Slice headers depend on the type as well as the slicing. Hiding a column is a separate question
// from having it: Ndi shows no IP, Channel or Port, yet its header list still contains them, so
// the column indexes stay the same for the types.
TEST(ChannelTable, HeadersAndVisibleColumnsByType)
{
    const QStringList plain { "name", "IP", "Channel", "Port", "width", "height" };
    EXPECT_EQ(headerLabels(Pavrin, SliceOff), plain);
    const QStringList slices { "Slice Width", "Slice Height", "Slice PosX", "Slice PosY", "Projector Num" };
    EXPECT_EQ(headerLabels(Pavrin, Slice2x1), plain + slices);
    EXPECT_EQ(headerLabels(Ndi, Slice2x2), plain);

    const struct
    {
        ChannelType type;
        bool ip, channel, port;
    } cases[] = { { Pavrin, true, true, true }, { Ndi, false, false, false },
        { NorxeUnify, true, false, false }, { BarcoPulse, true, false, false }, { Tarn, true, false, false },
        { Warper4k, true, true, false } };
    for (const auto& c : cases) {
        EXPECT_EQ(isColumnVisible(c.type, Ip), c.ip) << c.type;
        EXPECT_EQ(isColumnVisible(c.type, Channel), c.channel) << c.type;
        EXPECT_EQ(isColumnVisible(c.type, Port), c.port) << c.type;
        // Hiding is limited to the connection columns; the width stays visible whatever the type.
        EXPECT_TRUE(isColumnVisible(c.type, Width));
    }
}

TEST(ChannelTable, ModelRoundTripAndMaxima)
{
    QStandardItemModel model;
    const std::vector<QStringList> rows = generateRows(slicedSettings());
    fill(model, headerLabels(Pavrin, Slice2x2), rows);
    // 3 projectors × 4 slices give 12 rows, and 6 plain plus 5 slice columns give 11, which puts
    // the last header at index 10.
    ASSERT_EQ(model.rowCount(), 12);
    ASSERT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.headerData(10, Qt::Horizontal).toString(), "Projector Num");
    // Reading the model back must give the very strings it was filled with, since the rows are
    // what the later steps work on.
    EXPECT_EQ(rowsOf(model), rows);

    // A table without rows exceeds nothing, even with limits of one pixel.
    EXPECT_TRUE(withinMaxima({}, 1, 1));
    EXPECT_TRUE(withinMaxima(rows, 1920, 1080));
    // The limits are inclusive and apply to each axis by itself: 1920 passes against 1920 and
    // fails against 1919, although the height still fits.
    EXPECT_FALSE(withinMaxima(rows, 1919, 1080));
    EXPECT_FALSE(withinMaxima(rows, 1920, 1079));
    // These rows have just the six plain cells. A width of 4096 passes and 8193 fails, so
    // maxResolution lies from 4096 to 8192.
    EXPECT_TRUE(withinMaxima(table({ { "p", "", "", "", "4096", "2176" } }), maxResolution, maxResolution));
    EXPECT_FALSE(withinMaxima(table({ { "p", "", "", "", "8193", "2176" } }), maxResolution, maxResolution));
}

TEST(ChannelTable, ProjectorRecordComesFromTheFirstRowOfItsSlicesAndKeepsTheRest)
{
    const std::vector<QStringList> rows = generateRows(slicedSettings());
    // The row index is the projector index times the slices per projector: 2 × 4 = 8 for 2 × 2 and
    // 2 × 2 = 4 for 1 × 2. Ndi is not sliced, so projector 2 stays in row 2 whatever the slicing
    // says.
    EXPECT_EQ(recordRow(0, Pavrin, Slice2x2), 0);
    EXPECT_EQ(recordRow(2, Pavrin, Slice2x2), 8);
    EXPECT_EQ(recordRow(2, Pavrin, Slice1x2), 4);
    EXPECT_EQ(recordRow(2, Ndi, Slice2x2), 2);

    // Stands for a record that already exists. These values must come through projectorRecord
    // unchanged, which a record built from the row alone would fail.
    ProjectorData held;
    held.id = 7;
    held.num = 1;
    held.transpose = 1;
    held.curvature = 3;
    held.v_adjust = 0.25f;
    held.h_adjust_factor = 2.5f;
    // Row 1 × 4 = 4 is the first slice of projector 1. The record takes its address and channel 0
    // from there, but the resolution is the projector's full 1920 × 1080 and not the slice's 960 ×
    // 540.
    const ProjectorData record
        = projectorRecord(held, rows[recordRow(1, Pavrin, Slice2x2)], Pavrin, Slice2x2);
    EXPECT_EQ(record.name, "Projector 1");
    EXPECT_EQ(record.ip, "127.0.0.10");
    EXPECT_EQ(record.channel, 0);
    EXPECT_EQ(record.port, 11000);
    EXPECT_EQ(record.res_x, 1920);
    EXPECT_EQ(record.res_y, 1080);
    EXPECT_EQ(record.dim_x, 30);
    EXPECT_EQ(record.dim_y, 20);
    EXPECT_EQ(record.type, "osc_multi");
    // Puts the nine overwritten fields back, so that equality with held shows that the others were
    // kept. When projectorRecord sets a further field, that field has to be put back here too.
    ProjectorData kept = record;
    kept.name = held.name;
    kept.ip = held.ip;
    kept.channel = held.channel;
    kept.port = held.port;
    kept.res_x = held.res_x;
    kept.res_y = held.res_y;
    kept.dim_x = held.dim_x;
    kept.dim_y = held.dim_y;
    kept.type = held.type;
    EXPECT_EQ(kept, held);

    // Cells are text the user may have typed over.
    const ProjectorData typed
        = projectorRecord(held, { "Left", "10.1.1.1", "two", "9000", "1400x", "" }, Warper4k, SliceOff);
    // A cell counts only if its whole text is a number: "two", "1400x" and the empty cell give 0,
    // and the leading 1400 is not used.
    EXPECT_EQ(typed.channel, 0);
    EXPECT_EQ(typed.port, 9000);
    EXPECT_EQ(typed.res_x, 0);
    EXPECT_EQ(typed.res_y, 0);

    // Slicing changes the record type for Pavrin alone; NorxeUnify keeps its own although Slice2x2
    // is passed.
    const struct
    {
        int type;
        int slicing;
        const char* record;
    } types[]
        = { { Pavrin, SliceOff, "osc_single" }, { Pavrin, Slice1x2, "osc_multi" }, { Ndi, SliceOff, "ndi" },
              { NorxeUnify, Slice2x2, "norxe_unify" }, { BarcoPulse, SliceOff, "barco_pulse" },
              { Tarn, SliceOff, "tarn" }, { Warper4k, SliceOff, "warper4k" } };
    for (const auto& t : types)
        EXPECT_EQ(projectorType(t.type, t.slicing), t.record) << t.type << " " << t.slicing;
}

TEST(ChannelTable, RenderClientRowsOnlyForPavrin)
{
    const std::vector<QStringList> sliced = generateRows(slicedSettings());
    const OscRows multi = oscRows(sliced, Pavrin, Slice2x2);
    // Rows go into one of the two lists, multi with slicing and single without, and the other list
    // stays empty.
    EXPECT_TRUE(multi.single.empty());
    ASSERT_EQ(multi.multi.size(), 12u);
    const int positions[4][2] = { { 0, 0 }, { 960, 0 }, { 0, 540 }, { 960, 540 } };
    const char* hosts[] = { "127.0.0.09", "127.0.0.10", "127.0.0.11" };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const OscMultiData& row = multi.multi[i];
        EXPECT_EQ(row.id, -1);
        EXPECT_EQ(row.projector, i / 4);
        EXPECT_EQ(row.ip, hosts[i / 4]);
        EXPECT_EQ(row.channel, i % 4);
        EXPECT_EQ(row.port, 11000);
        // Both binary ports are offsets from the row's own port: 11000 + 2 here and 11000 + 1 for
        // TCP.
        EXPECT_EQ(row.binary_port, 11002);
        EXPECT_EQ(row.binary_tcp_port, 11001);
        // Unlike the projector record, a sliced client row carries the size of the slice.
        EXPECT_EQ(row.res_x, 960);
        EXPECT_EQ(row.res_y, 540);
        EXPECT_EQ(row.pos_x, positions[i % 4][0]);
        EXPECT_EQ(row.pos_y, positions[i % 4][1]);
    }

    Settings ports;
    ports.count = 2;
    // One projector per computer means place 0 on each, so both rows start with port 11000 even
    // though ports are counted instead of channels.
    ports.channelsPerIG = 1;
    ports.useChannels = false;
    ports.width = 1280;
    ports.height = 800;
    std::vector<QStringList> plain = generateRows(ports);
    // Typing over one cell shows that the ports come from the table text and not from the
    // settings: 12000 leads to 12002 and 12001 below.
    plain[1][Port] = QStringLiteral("12000");
    const OscRows single = oscRows(plain, Pavrin, SliceOff);
    EXPECT_TRUE(single.multi.empty());
    ASSERT_EQ(single.single.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const OscSingleData& row = single.single[i];
        EXPECT_EQ(row.id, -1);
        EXPECT_EQ(row.projector, i);
        EXPECT_EQ(row.ip, i == 0 ? "127.0.0.1" : "127.0.0.2");
        EXPECT_EQ(row.channel, 0);
        EXPECT_EQ(row.res_x, 1280);
        EXPECT_EQ(row.res_y, 800);
    }
    EXPECT_EQ(single.single[1].port, 12000);
    EXPECT_EQ(single.single[1].binary_port, 12002);
    EXPECT_EQ(single.single[1].binary_tcp_port, 12001);

    // The rows passed in still have their slice cells, so the empty result can only come from the
    // type.
    for (int type : { Ndi, NorxeUnify, BarcoPulse, Tarn, Warper4k }) {
        const OscRows none = oscRows(sliced, type, Slice2x2);
        EXPECT_TRUE(none.multi.empty()) << type;
        EXPECT_TRUE(none.single.empty()) << type;
    }
}

// The longer side gets 25 dots and the shorter about its share: 25 × 1080 / 1920 = 14.06 gives 14
// rows. Turning the image upright swaps columns and rows and keeps the radius.
TEST(ChannelTable, DotGridScalesWithTheLongerSide)
{
    const struct
    {
        // The last three sizes are too small for a dot with a radius of at least one pixel. The
        // grid is then zero throughout, which also covers a size of 0 × 0.
        int width, height;
        int columns, rows, radius;
    } cases[] = {
        { 1920, 1080, 25, 14, 22 },
        { 4096, 2176, 25, 13, 47 },
        { 1080, 1920, 14, 25, 22 },
        { 98, 10, 25, 3, 1 },
        { 40, 30, 0, 0, 0 },
        { 48, 48, 0, 0, 0 },
        { 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        const DotGrid grid = dotGrid(c.width, c.height);
        EXPECT_EQ(grid.columns, c.columns) << c.width << " x " << c.height;
        EXPECT_EQ(grid.rows, c.rows) << c.width << " x " << c.height;
        EXPECT_EQ(grid.radius, c.radius) << c.width << " x " << c.height;
    }
}
