#include "core/database/DbSqlite3.h"
#include "core/output/BarcoPulseProjector.h"
#include "core/output/NDIProjector.h"
#include "core/output/NorxeUnifyImageProjector.h"
#include "core/output/NorxeUnifyProjector.h"
#include "core/output/OrvantaTarnProjector.h"
#include "core/output/RemoteProjectorFactory.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// The device outputs as the factory builds them from a stored record.
class FactoryDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ndistandin::reset();
        folder = makeTempDir();
        isolateSettings(folder);
        ASSERT_TRUE(database->create(folder + "/project.db"));
    }
    void TearDown() override
    {
        // The database is destroyed before the folder that holds its file is removed.
        database.reset();
        QDir(folder).removeRecursively();
        ndistandin::reset();
    }

    void addProjector(int num, const std::string& type)
    {
        ProjectorData projector;
        projector.num = num;
        projector.name = "Hall left";
        projector.channel = 5;
        projector.ip = "10.0.0.7";
        projector.port = 7000;
        projector.res_x = 1400;
        projector.res_y = 1050;
        projector.type = type;
        // A failed assertion here leaves only this helper; the test is marked as failed, but its
        // caller goes on.
        ASSERT_TRUE(database->insertProjectorData(&projector));
    }

    QString folder;
    std::unique_ptr<DbSqlite3> database = std::make_unique<DbSqlite3>();
};

template <typename Output> bool is(const std::shared_ptr<RemoteProjector>& output)
{
    // A null output gives false, because dynamic_cast of a null pointer is null.
    return dynamic_cast<Output*>(output.get()) != nullptr;
}

TEST_F(FactoryDevicesTest, EveryDeviceKeyGivesItsOutputUnconnectedAtTheRecordsSize)
{
    const struct
    {
        const char* type;
        std::function<bool(const std::shared_ptr<RemoteProjector>&)> rightClass;
        bool live;
    } cases[] = {
        { "ndi", is<NDIProjector>, true },
        { "tarn", is<OrvantaTarnProjector>, false },
        { "norxe_unify", is<NorxeUnifyImageProjector>, false },
        { "norxe_unify_tpg", is<NorxeUnifyProjector>, true },
        { "barco_pulse", is<BarcoPulseProjector>, false },
    };
    int num = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        addProjector(num, c.type);
        MessageCatcher messages;
        // The size passed here differs from the record's on purpose: 1400 x 1050 below shows that
        // the record wins over 1920 x 1080.
        const auto output = RemoteProjectorFactory(database.get()).createRemoteProjector(num, 1920, 1080);
        ASSERT_NE(output, nullptr);
        EXPECT_TRUE(c.rightClass(output));
        EXPECT_EQ(output->getWidth(), 1400);
        EXPECT_EQ(output->getHeight(), 1050);
        EXPECT_FALSE(output->connected());
        EXPECT_EQ(output->isLiveOutput(), c.live);
        EXPECT_EQ(output->getOutputCode(), 1);
        EXPECT_TRUE(messages.messages().isEmpty());
        ++num;
    }
    // Building touched no device: no NDI sender exists before a connect.
    EXPECT_TRUE(ndistandin::senders().empty());
}

TEST_F(FactoryDevicesTest, KeysDifferingByCaseOrBlanksGiveNoDeviceOutput)
{
    const char* variants[] = { "NDI", "ndi ", " tarn", "Tarn", "norxe_unify ", "NORXE_UNIFY_TPG",
        "barco_Pulse", "barco_pulse\t" };
    int num = 1;
    for (const char* type : variants) {
        SCOPED_TRACE(type);
        addProjector(num, type);
        const RemoteProjectorFactory factory(database.get());
        // resolve() tells the chosen class without building an output, so this check holds even
        // where the creation below gives null.
        EXPECT_EQ(
            factory.resolve(num, 1920, 1080).outputClass, RemoteProjectorFactory::OutputClass::OscSingle);
        MessageCatcher quiet; // the local fallback may not exist yet
        const auto output = factory.createRemoteProjector(num, 1920, 1080);
        // A null output passes too, since is() is false for it.
        EXPECT_FALSE(
            is<NDIProjector>(output) || is<ImageProjector>(output) || is<NorxeUnifyProjector>(output));
        ++num;
    }
}

TEST_F(FactoryDevicesTest, NdiSourceIsNamedAfterTheRecordNotItsAddress)
{
    addProjector(4, "ndi");
    const auto output = RemoteProjectorFactory(database.get()).createRemoteProjector(4, 1920, 1080);
    ASSERT_NE(output, nullptr);
    // The sender appears with the connect, so the list is read only after it.
    ASSERT_TRUE(output->connect());
    const auto senders = ndistandin::senders();
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0]->name, "Hall left");
}

} // namespace
