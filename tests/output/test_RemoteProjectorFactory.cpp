/*
 * Checks how RemoteProjectorFactory turns a projector's database record into an output. The first
 * half stores records and compares the Resolution from resolve(), then installs recording creators
 * to see what createRemoteProjector builds, connects and reports. The second half builds the real
 * output classes against a local render client. Creators are shared by all factories, so the tests
 * replace them through ScopedCreator, which restores the previous one when it is destroyed.
 */
#include "core/database/DbSqlite3.h"
#include "core/output/BarcoPulseProjector.h"
#include "core/output/NDIProjector.h"
#include "core/output/NorxeUnifyImageProjector.h"
#include "core/output/NorxeUnifyProjector.h"
#include "core/output/OrvantaTarnProjector.h"
#include "core/output/OscLegacyProjector.h"
#include "core/output/OscMultiProjector.h"
#include "core/output/OscSingleProjector.h"
#include "core/output/RemoteProjectorFactory.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "tests/output/ScopedCreator.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;
using Resolution = RemoteProjectorFactory::Resolution;

// The projector every case stores: name, ip, port, channel and size all differ, so a value taken from
// the wrong field shows.
constexpr int kNum = 3;
const char* const kName = "Hall left";
const char* const kIp = "10.0.0.7";
constexpr int kPort = 7000;
constexpr int kChannel = 5;
// Differs from the 1920 x 1080 that most calls pass in, which shows whether a size came from the
// record or from the call.
constexpr int kWidth = 1400;
constexpr int kHeight = 1050;

// A keyed project database in a fresh folder, with settings kept out of the user's.
class FactoryTest : public ::testing::Test
{
protected:
    // The settings are redirected before the database is created. A failed assertion here keeps
    // the test body from running.
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
        ASSERT_TRUE(database.create(folder + "/project.db"));
    }
    void TearDown() override
    {
        // Destroys the database while its folder still exists; from here on the reference named
        // database must not be used.
        holder.reset();
        QDir(folder).removeRecursively();
    }

    // A failed insert marks the test as failed but returns only from this helper, so the caller
    // goes on.
    void addProjector(const std::string& type, int num = kNum, const std::string& name = kName)
    {
        ProjectorData projector;
        projector.num = num;
        projector.name = name;
        projector.channel = kChannel;
        projector.ip = kIp;
        projector.port = kPort;
        projector.res_x = kWidth;
        projector.res_y = kHeight;
        projector.type = type;
        ASSERT_TRUE(database.insertProjectorData(&projector));
    }

    // Only the two binary ports are expected in a resolution. A different projector number makes a
    // row that the lookup has to leave out.
    void addOscSingleRow(int binaryPort, int binaryTcpPort, int projector = kNum)
    {
        auto row = std::make_shared<OscSingleData>();
        row->projector = projector;
        // The row's own address, id and size must not reach the output.
        row->ip = "192.168.9.9";
        row->port = 9100;
        row->channel = 9;
        row->res_x = 640;
        row->res_y = 480;
        row->binary_port = binaryPort;
        row->binary_tcp_port = binaryTcpPort;
        database.insertOscSingleData(row);
    }

    // Derives each field from the index, so rows can be told apart: index 0 is 960 x 1080 at (0,
    // 0) with ports 8000, 8100 and 8200, index 1 is 961 x 1079 at (960, 10) with ports 8001, 8101
    // and 8201. The returned copy is what the resolution is compared with.
    OscMultiData addOscMultiRow(int index, int projector = kNum)
    {
        auto row = std::make_shared<OscMultiData>();
        row->projector = projector;
        row->res_x = 960 + index;
        row->res_y = 1080 - index;
        row->pos_x = 960 * index;
        row->pos_y = 10 * index;
        row->ip = "10.1.0." + std::to_string(index + 1);
        row->port = 8000 + index;
        row->binary_port = 8100 + index;
        row->binary_tcp_port = 8200 + index;
        row->channel = 20 + index;
        database.insertOscMultiData(row);
        return *row;
    }

    // Builds a new factory for each call, so rows added between two calls are seen.
    Resolution resolve() const { return RemoteProjectorFactory(&database).resolve(kNum, 1920, 1080); }

    QString folder;
    // Has to stay above the reference: members are initialised in the order of declaration, and
    // the reference binds to what this pointer owns.
    std::unique_ptr<DbSqlite3> holder = std::make_unique<DbSqlite3>();
    DbSqlite3& database = *holder;
};

// The render-client outputs' arguments; the QString ones stay empty.
Resolution renderClient(OutputClass outputClass, const std::string& ip, int port, int channel, int width,
    int height, int binaryPort, int binaryTcpPort)
{
    Resolution r;
    r.outputClass = outputClass;
    r.ip = ip;
    r.port = port;
    r.channel = channel;
    r.width = width;
    r.height = height;
    r.binaryPort = binaryPort;
    r.binaryTcpPort = binaryTcpPort;
    // Tells the factory to call connect() on the output once it is built.
    r.connect = true;
    return r;
}

// The outputs constructed from (address, width, height), left unconnected.
Resolution addressed(OutputClass outputClass, const QString& address)
{
    Resolution r;
    r.outputClass = outputClass;
    r.address = address;
    // The record's size, not the call's, holds for these classes too.
    r.width = kWidth;
    r.height = kHeight;
    r.connect = false;
    return r;
}

// What an unrecognised type gives: a render client on this computer with channel 0 and the size of
// the call. Nothing of the stored record is used. The last two arguments are the binary port and
// then the binary TCP port, 11002 and 11001.
Resolution fallback()
{
    return renderClient(OutputClass::OscSingle, "127.0.0.1", 11000, 0, 1920, 1080, 11002, 11001);
}

// Leaves out num and type, and compares outputs by count alone; tests that care about the rows go
// on to expectSameOutput. Non-fatal checks let one run show all differing fields.
void expectArguments(const Resolution& actual, const Resolution& expected)
{
    EXPECT_EQ(actual.outputClass, expected.outputClass)
        << RemoteProjectorFactory::className(actual.outputClass);
    EXPECT_EQ(actual.ip, expected.ip);
    EXPECT_EQ(actual.address, expected.address);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.channel, expected.channel);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.flag, expected.flag);
    EXPECT_EQ(actual.binaryPort, expected.binaryPort);
    EXPECT_EQ(actual.binaryTcpPort, expected.binaryTcpPort);
    EXPECT_EQ(actual.outputs.size(), expected.outputs.size());
    EXPECT_EQ(actual.connect, expected.connect);
}

void expectSameOutput(const OscMultiData& actual, const OscMultiData& expected)
{
    // Compared with the constant rather than with expected, so a row of another projector fails
    // even if the caller passed that same row.
    EXPECT_EQ(actual.projector, kNum);
    EXPECT_EQ(actual.res_x, expected.res_x);
    EXPECT_EQ(actual.res_y, expected.res_y);
    EXPECT_EQ(actual.pos_x, expected.pos_x);
    EXPECT_EQ(actual.pos_y, expected.pos_y);
    EXPECT_EQ(actual.ip, expected.ip);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.binary_port, expected.binary_port);
    EXPECT_EQ(actual.binary_tcp_port, expected.binary_tcp_port);
    EXPECT_EQ(actual.channel, expected.channel);
}

struct TypeCase
{
    // Kept apart from the type because GoogleTest allows only letters, digits and underscores in a
    // test name, while some of the types are empty or contain blanks.
    const char* label;
    std::string type;
    Resolution expected;
};

// The quotes make leading and trailing blanks visible in a failure message.
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << '"' << c.type << '"';
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from FactoryTest.
class FactoryTypes : public FactoryTest, public ::testing::WithParamInterface<TypeCase>
{
};

// The type comes back exactly as stored, even when the fallback is used.
TEST_P(FactoryTypes, ResolvesTheStoredTypeToItsOutputAndArguments)
{
    addProjector(GetParam().type);
    const Resolution resolution = resolve();
    EXPECT_EQ(resolution.num, kNum);
    EXPECT_EQ(resolution.type, GetParam().type);
    expectArguments(resolution, GetParam().expected);
}

const QString kQIp = QString::fromLatin1(kIp);

// A missing osc_single or osc_multi row costs only the binary ports, which become 11002 and 11001;
// address, port, channel and size still come from the record. osc_legacy has no binary ports and
// keeps 0 for both.
INSTANTIATE_TEST_SUITE_P(Keys, FactoryTypes,
    ::testing::Values(
        // The NDI source is named after the projector, not its address.
        TypeCase { "ndi", "ndi", addressed(OutputClass::NDI, QString::fromLatin1(kName)) },
        TypeCase { "tarn", "tarn", addressed(OutputClass::OrvantaTarn, kQIp) },
        TypeCase { "norxe_unify", "norxe_unify", addressed(OutputClass::NorxeUnifyImage, kQIp) },
        TypeCase { "norxe_unify_tpg", "norxe_unify_tpg", addressed(OutputClass::NorxeUnify, kQIp) },
        TypeCase { "barco_pulse", "barco_pulse", addressed(OutputClass::BarcoPulse, kQIp) },
        TypeCase { "osc_legacy", "osc_legacy",
            renderClient(OutputClass::OscLegacy, kIp, kPort, kChannel, kWidth, kHeight, 0, 0) },
        TypeCase { "osc_singleWithoutRow", "osc_single",
            renderClient(OutputClass::OscSingle, kIp, kPort, kChannel, kWidth, kHeight, 11002, 11001) },
        // No osc_multi row (here no osc_multi table at all): one render-client window.
        TypeCase { "osc_multiWithoutRows", "osc_multi",
            renderClient(OutputClass::OscSingle, kIp, kPort, kChannel, kWidth, kHeight, 11002, 11001) }),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.label); });

// Types are matched exactly, without folding case or trimming blanks. These records hold port
// 7000, channel 5 and 1400 x 1050, yet the result has port 11000, channel 0 and 1920 x 1080.
INSTANTIATE_TEST_SUITE_P(Fallback, FactoryTypes,
    ::testing::Values(TypeCase { "upperCase", "OSC_SINGLE", fallback() },
        TypeCase { "capitalised", "Ndi", fallback() }, TypeCase { "upperNdi", "NDI", fallback() },
        TypeCase { "trailingBlank", "osc_single ", fallback() },
        TypeCase { "trailingBlankNdi", "ndi ", fallback() },
        TypeCase { "trailingBlankMulti", "osc_multi ", fallback() },
        TypeCase { "leadingBlank", " tarn", fallback() }, TypeCase { "empty", "", fallback() },
        TypeCase { "unknown", "pavrin", fallback() }),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.label); });

TEST_F(FactoryTest, FallbackIsSizedByTheCall)
{
    addProjector("unknown");
    // A size used nowhere else in these tests, so a fixed 1920 x 1080 in the fallback would fail.
    const Resolution resolution = RemoteProjectorFactory(&database).resolve(kNum, 800, 600);
    EXPECT_EQ(resolution.width, 800);
    EXPECT_EQ(resolution.height, 600);
}

TEST_F(FactoryTest, OscSingleTakesOnlyThePortsOfItsFirstRow)
{
    addProjector("osc_single");
    // Of the projector's two rows the first inserted one wins, giving 12000 and 12001. The third
    // row belongs to the next projector and must not count.
    addOscSingleRow(12000, 12001);
    addOscSingleRow(13000, 13001);
    addOscSingleRow(14000, 14001, kNum + 1);
    expectArguments(
        resolve(), renderClient(OutputClass::OscSingle, kIp, kPort, kChannel, kWidth, kHeight, 12000, 12001));
}

TEST_F(FactoryTest, OscMultiMakesOneOutputPerRowInOrder)
{
    addProjector("osc_multi");
    // Inserted before the projector's own rows, so a lookup without a filter would return one
    // output too many, with the foreign one in it.
    addOscMultiRow(5, kNum + 1); // another projector's row
    for (int rows = 1; rows <= 2; ++rows) {
        SCOPED_TRACE(rows);
        // Each round adds one row and resolves again: index 0 gives one output, index 1 then gives
        // two.
        const OscMultiData stored = addOscMultiRow(rows - 1);
        const Resolution resolution = resolve();
        Resolution expected
            = renderClient(OutputClass::OscMulti, kIp, kPort, kChannel, kWidth, kHeight, 0, 0);
        // Default entries suffice, as expectArguments looks only at how many there are. The
        // top-level binary ports are 0 because each output carries its own.
        expected.outputs.resize(rows);
        expectArguments(resolution, expected);
        ASSERT_EQ(resolution.outputs.size(), size_t(rows));
        // The newest row has to come last; the check on front() below makes sure that the first
        // row kept its place.
        expectSameOutput(resolution.outputs.back(), stored);
        if (rows == 2) {
            EXPECT_EQ(resolution.outputs.front().ip, "10.1.0.1");
        }
    }
}

TEST_F(FactoryTest, MissingRecordGivesTheDatabasesDefaultRenderClient)
{
    // Stores a record under the next number only, so the one asked for does not exist.
    addProjector("ndi", kNum + 1);
    const Resolution resolution = resolve();
    EXPECT_EQ(resolution.type, "osc_single");
    // Unlike the fallback for an unknown type, a missing record leaves the address empty and the
    // size 0 x 0, whatever size the call passes.
    expectArguments(resolution, renderClient(OutputClass::OscSingle, "", 11000, 0, 0, 0, 11002, 11001));
}

TEST_F(FactoryTest, QStringArgumentsAreLatin1)
{
    // Byte E9 is an accented e in Latin-1 but is not valid UTF-8 before a "t", so decoding as
    // UTF-8 would give another string. The expected text is put together from code points and does
    // not depend on the encoding of this source.
    addProjector("ndi", kNum, "Salle \xE9t\xE9");
    EXPECT_EQ(resolve().address, QStringLiteral("Salle ") + QChar(0xE9) + QLatin1Char('t') + QChar(0xE9));
}

TEST_F(FactoryTest, WithoutDatabaseEveryProjectorReadsAsMissing)
{
    MessageCatcher messages;
    // A null database is accepted: the arguments equal those of a missing record, and a message
    // names the projector.
    const Resolution resolution = RemoteProjectorFactory(nullptr).resolve(kNum, 1920, 1080);
    expectArguments(resolution, renderClient(OutputClass::OscSingle, "", 11000, 0, 0, 0, 11002, 11001));
    EXPECT_TRUE(messages.contains("sorel.output", "No project database to read projector 3 from"));
}

TEST_F(FactoryTest, UnbuiltOutputGivesNothingAndSaysWhichProjectorAndType)
{
    const std::vector<std::string> types = { "ndi", "tarn", "osc_single", "osc_multi", "osc_legacy",
        "norxe_unify", "norxe_unify_tpg", "barco_pulse", "anything" };
    for (size_t i = 0; i < types.size(); ++i)
        addProjector(types[i], int(i) + 1);
    // Whatever outputs exist by now, every class is without a creator here.
    std::vector<std::unique_ptr<ScopedCreator>> emptied;
    // Class values run from 0 to outputClassCount - 1. The guards stay in the vector until the
    // test ends, and the earlier creators return when it is destroyed.
    for (int c = 0; c < RemoteProjectorFactory::outputClassCount; ++c)
        emptied.push_back(
            std::make_unique<ScopedCreator>(static_cast<OutputClass>(c), RemoteProjectorFactory::Creator()));
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(types[i]);
        // A new catcher for each type, so the count of one below covers this call alone.
        MessageCatcher messages;
        const int num = int(i) + 1;
        EXPECT_EQ(RemoteProjectorFactory(&database).createRemoteProjector(num, 1920, 1080), nullptr);
        const auto caught = messages.caught();
        // Fatal, because the checks that follow read element 0.
        ASSERT_EQ(caught.size(), 1u);
        EXPECT_EQ(caught[0].type, QtCriticalMsg);
        EXPECT_EQ(caught[0].category, QStringLiteral("sorel.output"));
        EXPECT_TRUE(caught[0].text.contains(
            QStringLiteral("Projector %1 of type \"%2\"").arg(num).arg(QString::fromStdString(types[i]))))
            << caught[0].text.toStdString();
    }
}

TEST_F(FactoryTest, RegisteredCreatorBuildsWithTheResolvedArgumentsAndIsConnectedWhereNeeded)
{
    addProjector("osc_single");
    addOscSingleRow(12000, 12001);
    addProjector("ndi", kNum + 1);
    std::vector<Resolution> seen;
    std::vector<std::shared_ptr<RecordingProjector>> made;
    // Captures both vectors by reference. They are declared before the guards that hold the
    // creator, so they outlive it. The output is returned unconnected, so a connected one can only
    // come from the factory.
    const auto creator = [&](const Resolution& resolution) {
        seen.push_back(resolution);
        made.push_back(std::make_shared<RecordingProjector>(resolution.width, resolution.height));
        return made.back();
    };
    ScopedCreator single(OutputClass::OscSingle, creator);
    ScopedCreator ndi(OutputClass::NDI, creator);
    RemoteProjectorFactory factory(&database);

    const auto oscOutput = factory.createRemoteProjector(kNum, 1920, 1080);
    ASSERT_EQ(seen.size(), 1u);
    // The creator receives the same arguments that resolve() reports, including the row's ports.
    expectArguments(seen[0], factory.resolve(kNum, 1920, 1080));
    EXPECT_EQ(seen[0].binaryPort, 12000);
    EXPECT_EQ(seen[0].binaryTcpPort, 12001);
    EXPECT_EQ(oscOutput, made[0]);
    EXPECT_TRUE(oscOutput->connected());

    const auto ndiOutput = factory.createRemoteProjector(kNum + 1, 1920, 1080);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].outputClass, OutputClass::NDI);
    EXPECT_EQ(ndiOutput, made[1]);
    // Resolutions for this class have connect set to false, so the factory hands the output back
    // as the creator made it.
    EXPECT_FALSE(ndiOutput->connected());

    // Drawing reaches the output that was built, nothing stands in between.
    ndiOutput->clear(0, 0, 0);
    EXPECT_EQ(made[1]->calls, std::vector<std::string>({ "clear 0 0 0" }));
}

TEST_F(FactoryTest, OnlyRenderClientsAreConnectedByTheFactory)
{
    const std::vector<std::pair<std::string, bool>> types = { { "ndi", false }, { "tarn", false },
        { "norxe_unify", false }, { "norxe_unify_tpg", false }, { "barco_pulse", false },
        { "osc_single", true }, { "osc_multi", true }, { "osc_legacy", true }, { "elsewhere", true } };
    for (size_t i = 0; i < types.size(); ++i)
        addProjector(types[i].first, int(i) + 1);
    // Projector 7 is the osc_multi entry, at index 6. With a row it resolves to OscMulti instead
    // of the single-window output.
    addOscMultiRow(0, 7);
    std::vector<std::unique_ptr<ScopedCreator>> installed;
    // Each class gets the same recording creator, so the only difference between the outputs is
    // whether the factory connected them.
    for (int c = 0; c < RemoteProjectorFactory::outputClassCount; ++c)
        installed.push_back(std::make_unique<ScopedCreator>(OutputClass(c), [](const Resolution& resolution) {
            return std::make_shared<RecordingProjector>(resolution.width, resolution.height);
        }));
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(types[i].first);
        const auto output = RemoteProjectorFactory(&database).createRemoteProjector(int(i) + 1, 1920, 1080);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->connected(), types[i].second);
        // The cast holds because every creator installed here returns a RecordingProjector. The
        // empty list shows that building and connecting draw nothing.
        EXPECT_TRUE(std::static_pointer_cast<RecordingProjector>(output)->calls.empty());
    }
}

TEST_F(FactoryTest, CreatorOfOneClassServesNoOther)
{
    // Without rows an osc_multi projector needs the single-window output, which is not there.
    addProjector("osc_multi");
    int calls = 0;
    // An empty creator counts as none, so the class resolved for an osc_multi projector without
    // rows cannot be built. The creator installed for OscMulti must not step in for it.
    ScopedCreator single(OutputClass::OscSingle, {});
    ScopedCreator multi(OutputClass::OscMulti, [&](const Resolution& resolution) {
        ++calls;
        return std::make_shared<RecordingProjector>(resolution.width, resolution.height, 255);
    });
    MessageCatcher messages;
    EXPECT_EQ(RemoteProjectorFactory(&database).createRemoteProjector(kNum, 1920, 1080), nullptr);
    EXPECT_EQ(calls, 0);
    // The message names the class that was needed, not the one that happens to be available.
    EXPECT_TRUE(messages.contains("sorel.output", "OscSingleProjector"));

    // With one row the same record resolves to OscMulti, and now its creator is used, once.
    addOscMultiRow(0);
    EXPECT_NE(RemoteProjectorFactory(&database).createRemoteProjector(kNum, 1920, 1080), nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(FactoryTest, ScopedCreatorPutsThePreviousCreatorBack)
{
    addProjector("barco_pulse");
    std::vector<char> used;
    const auto creator = [&used](char name) {
        // The name is captured by value, because the parameter of the outer lambda is gone by the
        // time the creator runs.
        return [&used, name](const Resolution& resolution) {
            used.push_back(name);
            return std::make_shared<RecordingProjector>(resolution.width, resolution.height);
        };
    };
    ScopedCreator outer(OutputClass::BarcoPulse, creator('a'));
    {
        // Covers the outer creator only inside this block: the first build records 'b', the one
        // after the block 'a'.
        ScopedCreator inner(OutputClass::BarcoPulse, creator('b'));
        RemoteProjectorFactory(&database).createRemoteProjector(kNum, 1920, 1080);
    }
    RemoteProjectorFactory(&database).createRemoteProjector(kNum, 1920, 1080);
    EXPECT_EQ(used, std::vector<char>({ 'b', 'a' }));
}

} // namespace

namespace {

// Render-client records that point at a stand-in on this computer, so that building and dropping
// the real outputs sends nothing elsewhere.
class FactoryRenderClients : public FactoryTest
{
protected:
    // Same channel and size as addProjector, but with the OSC port that standIn listens on.
    void addLocal(const std::string& type, int num)
    {
        ProjectorData projector;
        projector.num = num;
        projector.name = "local";
        projector.channel = kChannel;
        projector.ip = "127.0.0.1";
        projector.port = standIn.oscPort;
        projector.res_x = kWidth;
        projector.res_y = kHeight;
        projector.type = type;
        ASSERT_TRUE(database.insertProjectorData(&projector));
    }
    void addLocalMultiRow(int projector)
    {
        auto row = std::make_shared<OscMultiData>();
        row->projector = projector;
        row->ip = "127.0.0.1";
        row->port = standIn.oscPort;
        row->binary_port = standIn.binaryPort;
        row->binary_tcp_port = standIn.tcpPort;
        // Differs from the record's channel 5, so the two can be told apart.
        row->channel = 8;
        database.insertOscMultiData(row);
    }
    // Constructed before SetUp, so its ports are known when records are written. Outputs local to
    // a test body are gone before it is destroyed, so whatever they send on the way out still has
    // a receiver.
    RenderClientStandIn standIn;
};

TEST_F(FactoryRenderClients, EachRenderClientTypeGivesItsClass)
{
    // Comes first in these tests, as the records would otherwise hold ports that nothing listens
    // on.
    ASSERT_TRUE(standIn.started());
    addLocal("osc_single", 1);
    addLocal("osc_multi", 2);
    addLocal("osc_multi", 3);
    // Only projector 3 gets a row. Projector 2 has the same type without one and therefore falls
    // back to the single-window class.
    addLocalMultiRow(3);
    addLocal("osc_legacy", 4);
    addLocal("OSC_SINGLE", 5);
    RemoteProjectorFactory factory(&database);
    const auto single = factory.createRemoteProjector(1, 1920, 1080);
    const auto multiWithoutRows = factory.createRemoteProjector(2, 1920, 1080);
    const auto multi = factory.createRemoteProjector(3, 1920, 1080);
    const auto legacy = factory.createRemoteProjector(4, 1920, 1080);
    // The upper-case type is unknown and so takes the size of this call, 1280 x 720, and output id
    // 0 in place of the record's channel 5.
    const auto fallback = factory.createRemoteProjector(5, 1280, 720);
    EXPECT_NE(dynamic_cast<OscSingleProjector*>(single.get()), nullptr);
    EXPECT_NE(dynamic_cast<OscSingleProjector*>(multiWithoutRows.get()), nullptr);
    ASSERT_NE(dynamic_cast<OscMultiProjector*>(multi.get()), nullptr);
    EXPECT_EQ(static_cast<OscMultiProjector*>(multi.get())->outputs().size(), 1u);
    EXPECT_NE(dynamic_cast<OscLegacyProjector*>(legacy.get()), nullptr);
    ASSERT_NE(dynamic_cast<OscSingleProjector*>(fallback.get()), nullptr);
    EXPECT_EQ(fallback->getWidth(), 1280);
    EXPECT_EQ(static_cast<OscSingleProjector*>(fallback.get())->getOutputId(), 0);
    // Connection is required of each output except an OscMultiProjector, which passes this check
    // whatever its own flag says.
    for (const auto& output : { single, multiWithoutRows, multi, legacy, fallback })
        EXPECT_TRUE(output->connected() || dynamic_cast<OscMultiProjector*>(output.get()));

    EXPECT_EQ(RemoteProjectorFactory::renderClientHosts(factory.resolve(1, 1920, 1080)),
        std::vector<std::string>({ "127.0.0.1" }));
    // Projector 3 names the same host in its record and in its row, and the list holds it once.
    EXPECT_EQ(RemoteProjectorFactory::renderClientHosts(factory.resolve(3, 1920, 1080)),
        std::vector<std::string>({ "127.0.0.1" }));
    EXPECT_EQ(RemoteProjectorFactory::renderClientHosts(factory.resolve(5, 1920, 1080)),
        std::vector<std::string>({ "127.0.0.1" }));
}

TEST_F(FactoryRenderClients, EveryTypeGivesAnOutputNowThatEveryClassIsBuilt)
{
    ASSERT_TRUE(standIn.started());
    // The argument is a null pointer that serves only to carry its type: decltype gives the
    // pointer type for the dynamic_cast, and nothing is dereferenced.
    const auto is = [](auto* type) {
        return [](const std::shared_ptr<RemoteProjector>& output) {
            return dynamic_cast<decltype(type)>(output.get()) != nullptr;
        };
    };
    const auto single = is(static_cast<OscSingleProjector*>(nullptr));
    const struct
    {
        const char* type; // null: no record at all
        // The type "osc_multi " also gets a row and still has to give the single-window class,
        // since the trailing blank keeps it from matching.
        int multiRows;
        std::function<bool(const std::shared_ptr<RemoteProjector>&)> rightClass;
    } cases[] = {
        { "osc_single", 0, single },
        { "osc_multi", 0, single },
        { "osc_multi", 1, is(static_cast<OscMultiProjector*>(nullptr)) },
        { "osc_legacy", 0, is(static_cast<OscLegacyProjector*>(nullptr)) },
        { "ndi", 0, is(static_cast<NDIProjector*>(nullptr)) },
        { "tarn", 0, is(static_cast<OrvantaTarnProjector*>(nullptr)) },
        { "norxe_unify", 0, is(static_cast<NorxeUnifyImageProjector*>(nullptr)) },
        { "norxe_unify_tpg", 0, is(static_cast<NorxeUnifyProjector*>(nullptr)) },
        { "barco_pulse", 0, is(static_cast<BarcoPulseProjector*>(nullptr)) },
        { "NDI", 0, single },
        { "Barco_Pulse", 0, single },
        { " tarn", 0, single },
        { "osc_multi ", 1, single },
        { "", 0, single },
        { "pavrin", 0, single },
        { nullptr, 0, single },
    };
    // Goes up for each case, with or without a record, so the case with a null type asks for a
    // number that was never stored.
    int num = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "no record");
        if (c.type)
            addLocal(c.type, num);
        for (int row = 0; row < c.multiRows; ++row)
            addLocalMultiRow(num);
        // Created after the inserts, so only messages from building the output are caught.
        MessageCatcher messages;
        const auto output = RemoteProjectorFactory(&database).createRemoteProjector(num, 1920, 1080);
        ASSERT_NE(output, nullptr);
        EXPECT_TRUE(c.rightClass(output));
        EXPECT_FALSE(messages.contains("has no output")) << "never empty";
        ++num;
    }
}

TEST_F(FactoryRenderClients, OscSingleRowPortsRouteToTheClient)
{
    ASSERT_TRUE(standIn.started());
    addLocal("osc_single", 1);
    // Replaces the default binary ports with those of standIn; had the row been ignored, the warp
    // and the picture would go to 11002 and 11001 instead.
    addOscSingleRow(standIn.binaryPort, standIn.tcpPort, 1);
    {
        const auto output = RemoteProjectorFactory(&database).createRemoteProjector(1, 1920, 1080);
        ASSERT_TRUE(output->connected());
        output->identify();
        output->send2dWarping({ { 0.5, 0.5 } }, { { 0.5, 0.5 } }, 1, 1);
        // The pixels are left uninitialised; the checks look only at the arrival and the id.
        output->sendImage(QImage(2, 2, QImage::Format_RGB888));
    }
    // The output is already destroyed here, so nothing more is being sent. The entries are read
    // only after both fences and the wait for the file have succeeded.
    ASSERT_TRUE(standIn.fence("osc"));
    ASSERT_TRUE(standIn.fence("binary"));
    ASSERT_TRUE(standIn.waitForFiles("tcp", 1));
    const QJsonArray osc = standIn.entries("osc");
    ASSERT_EQ(osc.size(), 3); // "/identify", the picture's "/show", "/hide"
    EXPECT_EQ(osc.at(0).toObject().value("address").toString(), QStringLiteral("/identify"));
    EXPECT_EQ(standIn.entries("binary").size(), 1);
    // The id is the record's channel 5, not the 9 stored in the osc_single row.
    EXPECT_EQ(standIn.entries("tcp").at(0).toObject().value("id").toInt(), kChannel);
}

} // namespace
