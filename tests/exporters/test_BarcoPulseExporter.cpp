#include "exporters/warpunits/BarcoPulseExporter.h"

#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// The export, its settings and editor come with the rest of the class; the table stands alone.
class PulseUnderTest : public BarcoPulseExporter
{
public:
    using BarcoPulseExporter::BarcoPulseExporter;
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings&) override { }
    QWidget* getControlWidget() override { return nullptr; }
    bool run(SorelProject*) override { return false; }
    using BarcoPulseExporter::commandTimeoutMs;
};

class PulseTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        createProject(project);
    }
    void addProjector(const std::string& type, const std::string& ip)
    {
        HvlChannel* channel = project.addChannel(1920, 1080);
        ASSERT_TRUE(channel);
        ProjectorData data = project.getProjectorDataByNum(channel->number);
        data.type = type;
        data.ip = ip;
        project.updateProjectorData(data);
        emit project.databaseChanged();
    }
    SorelProject project;
};

} // namespace

TEST_F(PulseTest, TableTakesPulseAddressesOnly)
{
    addProjector("barco_pulse", "10.0.0.5");
    addProjector("barco_pulse", "10.0.0.6");
    addProjector("osc_single", "10.0.0.7");
    PulseUnderTest exporter(nullptr, &project, Exporter::Mode3D);
    const auto& table = *exporter.getWarpUnitInfos();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].ip, "10.0.0.5");
    EXPECT_EQ(table[1].ip, "10.0.0.6");
    EXPECT_EQ(table[2].ip, "192.168.0.0");
    for (const auto& entry : table) {
        EXPECT_TRUE(entry.upload);
        EXPECT_FALSE(entry.outputRect.active);
        EXPECT_EQ(entry.inputRect.right, 1.0);
        EXPECT_EQ(entry.inputRect.top, 0.0);
    }
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    addProjector("barco_pulse_x", "10.0.0.8");
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3].ip, "192.168.0.0");
    EXPECT_EQ(spy.count(), 1);
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 1);
    addProjector("Barco_Pulse", "10.0.0.9");
    EXPECT_EQ(table[4].ip, "192.168.0.0");
}

TEST_F(PulseTest, Defaults)
{
    PulseUnderTest exporter(nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(exporter.getPulseVersion(), 1);
    EXPECT_TRUE(exporter.isWarpingEnabled() && exporter.isShadingEnabled() && exporter.isBlendingEnabled()
        && exporter.isClippingEnabled() && exporter.isUniformityEnabled() && exporter.isBLAEnabled());
    EXPECT_FALSE(exporter.isLetterboxingEnabled());
    EXPECT_FALSE(exporter.isDirectUploadEnabled());
    EXPECT_TRUE(exporter.getUploadSuffix().isEmpty());
    EXPECT_EQ(exporter.commandTimeout(), 3000);
    EXPECT_TRUE(exporter.getExportPath().endsWith("/export"));
    EXPECT_EQ(exporter.getTypeName(), "BarcoPulse");
}
