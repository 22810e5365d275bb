#include "core/output/RemoteProjectorFactory.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "exporters/general/PavrinScene.h"

#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "tests/output/ScopedCreator.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Row
{
    std::string type;
    std::string ip;
    int port;
};

class SceneTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        createProject(project);
    }

    // One projector per row, in database order; their numbers.
    std::vector<int> addRows(const std::vector<Row>& rows)
    {
        std::vector<int> nums;
        for (const Row& row : rows) {
            // The new channel's projector record is edited as a copy, so nothing changes until
            // setProjectorData() hands it back.
            HvlChannel* channel = project.addChannel(64, 40);
            ProjectorData r = project.getProjectorDataByNum(channel->number);
            r.type = row.type;
            r.ip = row.ip;
            r.port = row.port;
            channel->setProjectorData(r);
            nums.push_back(channel->number);
        }
        return nums;
    }

    SorelProject project;
};

// One number per client: multi-window records first in database order, then per "ip:port" the last
// record, by ascending key text. The separator keeps an address ending in the other's port digits
// apart.
TEST_F(SceneTest, OneProjectorNumberPerRenderClient)
{
    struct Case
    {
        const char* name;
        std::vector<Row> rows;
        // Positions rather than numbers, because the project assigns the numbers when addRows()
        // runs; it returns them in row order.
        std::vector<int> expectedRows; // indices into rows
    };
    const Case cases[] = {
        { "none", {}, {} },
        { "threeOnOneClient",
            { { "osc_single", "10.0.0.5", 11000 }, { "osc_single", "10.0.0.5", 11000 },
                { "osc_single", "10.0.0.5", 11000 } },
            { 2 } },
        { "multiFirstThenByKey",
            { { "osc_single", "10.0.0.9", 11000 }, { "osc_multi", "10.0.0.1", 11000 },
                { "osc_single", "10.0.0.10", 11000 }, { "osc_multi", "10.0.0.1", 11000 } },
            { 1, 3, 2, 0 } },
        { "addressEndingInPortDigits", { { "osc_single", "10.0.0.1", 21 }, { "osc_single", "10.0.0.12", 1 } },
            { 1, 0 } }, // "10.0.0.12:1" < "10.0.0.1:21"
        { "samePortOtherHost", { { "ndi", "10.0.0.1", 11000 }, { "osc_legacy", "10.0.0.2", 11000 } },
            { 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loops over a copy, so that deleting cannot disturb the loop. Rows left from the previous
        // case would show up in this result.
        const std::vector<ProjectorData> old = project.projectors;
        for (ProjectorData r : old)
            project.delProjector(&r);
        const std::vector<int> nums = addRows(c.rows);
        std::vector<int> expected;
        for (int i : c.expectedRows)
            expected.push_back(nums.at(i));
        EXPECT_EQ(RemoteProjectorFactory(project.database).getDistinctProjectorNums(), expected);
    }
}

// Every scene command reaches a client once with -1 in place of the output id, whatever number of
// projectors it serves; "/setScale3Mesh" checked byte for byte against Python's struct.
TEST_F(SceneTest, CommandsGoOncePerClient)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    // Both projectors share address and port and so form one client; a command sent per projector
    // would appear twice below.
    addRows(
        { { "osc_single", "127.0.0.1", standIn.oscPort }, { "osc_single", "127.0.0.1", standIn.oscPort } });
    PavrinScene scene(&project);
    scene.generateSphere(0, 11.0f, 72);
    scene.loadMesh(1, "mapping_1.obj");
    scene.clearMeshes();
    scene.setPositionMesh(1, 1.5f, -2.0f, 3.0f);
    scene.setOrientationMesh(1, 30.0f, -10.0f, 5.0f);
    scene.setScaleMesh(0, 2.0f, 3.0f, 4.0f);
    scene.loadTexture(0, "atp/checkerboard_5deg.png");
    scene.setMeshTexture(1, 0);
    ASSERT_TRUE(standIn.fence("osc"));

    QStringList got;
    QString scale;
    for (const QJsonValue& v : standIn.entries("osc")) {
        const QJsonObject e = v.toObject();
        const QString address = e.value("address").toString();
        if (address == "/show" || address == "/hide")
            continue;
        QStringList parts { address, e.value("tags").toString() };
        // Format 'g' drops trailing zeros, so 11.0f becomes "11" and -2.0f becomes "-2". The type
        // tags in front still tell an integer from a float.
        for (const QJsonValue& a : e.value("args").toArray())
            parts << (a.isString() ? a.toString() : QString::number(a.toDouble(), 'g', 7));
        got << parts.join(' ');
        if (address == "/setScale3Mesh")
            scale = e.value("hex").toString();
    }
    EXPECT_EQ(got,
        (QStringList { "/generateSphere iifi -1 0 11 72", "/loadMesh iis -1 1 mapping_1.obj",
            "/clearMeshes i -1", "/setPositionMesh iifff -1 1 1.5 -2 3",
            "/setOrientationMesh iifff -1 1 30 -10 5", "/setScale3Mesh iifff -1 0 2 3 4",
            "/loadTexture iis -1 0 atp/checkerboard_5deg.png", "/setMeshTexture iii -1 1 0" }));

    int code = -1;
    // Builds the OSC message independently: strings get a NUL and padding to a multiple of four,
    // numbers are big-endian. The 14-character address fills 16 bytes, the tags 8 and the five
    // arguments 20, so 44 bytes in all.
    const QString bytes = runPython(QStringLiteral(R"(
import struct
def s(t):
    b = t.encode() + b"\0"
    return b + b"\0" * ((4 - len(b) % 4) % 4)
print((s("/setScale3Mesh") + s(",iifff") + struct.pack(">iifff", -1, 0, 2.0, 3.0, 4.0)).hex())
)"),
        {}, &code)
                              .trimmed();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scale, bytes);
}

// A client whose output raises a transport error ends that command for the clients after it; the
// next command starts again from the first. A project without projectors takes every command.
TEST_F(SceneTest, TransportErrorEndsOnlyTheCurrentCommand)
{
    struct Throwing : RecordingProjector
    {
        using RecordingProjector::RecordingProjector;
        void loadTexture(int, std::string) override { scene.push_back("loadTexture"); }
        void setMeshTexture(int, int) override { scene.push_back("setMeshTexture"); }
        void clearMeshes() override
        {
            // Recorded before the throw, so the failing call still appears in the log.
            scene.push_back("clearMeshes");
            if (fail)
                throw std::runtime_error("client gone");
        }
        std::vector<std::string> scene;
        bool fail = false;
    };
    // Declared before the creator, whose lambda holds it by reference. Shared ownership lets the
    // test inspect outputs that the scene uses.
    std::map<std::string, std::shared_ptr<Throwing>> outputs;
    ScopedCreator recording(RemoteProjectorFactory::OutputClass::OscSingle,
        [&](const RemoteProjectorFactory::Resolution& r) -> std::shared_ptr<RemoteProjector> {
            auto output = std::make_shared<Throwing>(r.width, r.height);
            outputs[r.ip] = output;
            return output;
        });

    // Nothing is asserted here: these calls pass by returning without an exception.
    PavrinScene empty(&project);
    empty.clearMeshes();
    empty.setScaleMesh(0, 1, 1, 1);

    addRows({ { "osc_single", "10.0.0.1", 11000 }, { "osc_single", "10.0.0.2", 11000 } });
    PavrinScene scene(&project);
    scene.loadTexture(0, "t.png"); // builds both outputs
    // Must hold before the lookups below, because operator[] would insert a null pointer for a
    // missing address.
    ASSERT_EQ(outputs.size(), 2u);
    outputs["10.0.0.1"]->fail = true;
    // The first client records and throws, and the second must not be reached. The exception has
    // to stay inside clearMeshes(), or the test would fail here.
    scene.clearMeshes();
    outputs["10.0.0.1"]->fail = false;
    scene.setMeshTexture(0, 0);

    EXPECT_EQ(outputs["10.0.0.1"]->scene,
        (std::vector<std::string> { "loadTexture", "clearMeshes", "setMeshTexture" }));
    EXPECT_EQ(outputs["10.0.0.2"]->scene, (std::vector<std::string> { "loadTexture", "setMeshTexture" }));
}

} // namespace
