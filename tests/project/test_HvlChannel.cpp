/*
 * Exercises the way a channel hands out its remote projector: built on demand from the channel's
 * record in the project, cached, and shared with its holders. Most tests set up a creator that
 * builds recording outputs, add a channel to a fresh project and count what gets built.
 * Invalidating the cache or changing the record must lead to a new output, while a failed build
 * must not be remembered. The last test checks that a change made in the project reaches listeners
 * of the channel.
 */
#include "core/database/DbSqlite3.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"

#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;

// Holds weak pointers so that the fixture never prolongs an output's life; expired() then tells
// whether the last real holder is gone.
class HvlChannelTest : public ProjectTest
{
protected:
    // Every output the recording creator built, in order.
    std::vector<std::weak_ptr<RecordingProjector>> built;
    // The returned creator captures this fixture and appends to its list, so it must not be called
    // once the fixture has been destroyed.
    RemoteProjectorFactory::Creator recorder()
    {
        return [this](const RemoteProjectorFactory::Resolution& r) {
            auto output = std::make_shared<RecordingProjector>(r.width, r.height);
            built.push_back(output);
            return output;
        };
    }
};

} // namespace

TEST_F(HvlChannelTest, CachesTheBuiltOutputUntilTheRecordChanges)
{
    ScopedCreator scoped(OutputClass::OscSingle, recorder());
    SorelProject project;
    createProject(project);
    HvlChannel* channel = project.addChannel(1280, 800);
    ASSERT_TRUE(channel);

    const std::shared_ptr<RemoteProjector> first = channel->getRemoteProjector();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getWidth(), 1280) << "built from the channel's own record";
    EXPECT_TRUE(first->connected()) << "a render client is connected by the factory";
    EXPECT_EQ(channel->getRemoteProjector(), first);
    EXPECT_EQ(built.size(), 1u);

    channel->invalidateRemoteProjector();
    const std::shared_ptr<RemoteProjector> second = channel->getRemoteProjector();
    // The first output is still held here, so its address cannot be reused and the pointer
    // comparison is reliable.
    EXPECT_NE(second, first);
    EXPECT_EQ(built.size(), 2u);
    EXPECT_EQ(first->getWidth(), 1280) << "a holder keeps its output after the channel let go";

    // Works on a copy of the record and alters the width alone. The copy takes effect only through
    // setProjectorData, which must both store it in the project and drop the cached output.
    ProjectorData record = project.getProjectorDataByNum(channel->number);
    record.res_x = 1024;
    channel->setProjectorData(record);
    EXPECT_EQ(project.getProjectorDataByNum(channel->number).res_x, 1024);
    const std::shared_ptr<RemoteProjector> third = channel->getRemoteProjector();
    EXPECT_NE(third, second);
    EXPECT_EQ(third->getWidth(), 1024) << "the next output is built from the changed record";
}

TEST_F(HvlChannelTest, OutputLivesAsLongAsItsLastHolder)
{
    ScopedCreator scoped(OutputClass::OscSingle, recorder());
    std::shared_ptr<RemoteProjector> held;
    {
        SorelProject project;
        createProject(project);
        HvlChannel* channel = project.addChannel(1920, 1080);
        held = channel->getRemoteProjector();
        // The result is thrown away on purpose: a second request must not add a second entry to
        // the list.
        channel->getRemoteProjector();
        ASSERT_EQ(built.size(), 1u);
    }
    ASSERT_FALSE(built[0].expired()) << "the channel's end leaves other holders their output";
    held->drawCodePoint(7, 10, 20, 5, false);
    // The downcast holds because the creator in force builds nothing but RecordingProjector.
    EXPECT_FALSE(static_cast<RecordingProjector*>(held.get())->calls.empty());
    held.reset();
    EXPECT_TRUE(built[0].expired());
}

TEST_F(HvlChannelTest, AnOutputThatCannotBeBuiltIsNotCached)
{
    SorelProject project;
    createProject(project);
    HvlChannel* channel = project.addChannel(1920, 1080);
    MessageCatcher messages;
    {
        ScopedCreator none(OutputClass::OscSingle, nullptr);
        EXPECT_FALSE(channel->getRemoteProjector());
    }
    EXPECT_TRUE(messages.contains("sorel.output", QStringLiteral("Projector 0 of type \"osc_single\"")));
    // With a working creator in place the same channel must now succeed; a cached null from the
    // failed attempt would be returned again here.
    ScopedCreator scoped(OutputClass::OscSingle, recorder());
    EXPECT_TRUE(channel->getRemoteProjector()) << "the empty answer was not kept";
}

TEST_F(HvlChannelTest, WithoutProjectNothingHappens)
{
    ScopedCreator scoped(OutputClass::OscSingle, recorder());
    // A working creator is in force, so an attempt to build despite the null project would show up
    // in the list.
    HvlChannel channel(nullptr, 0);
    EXPECT_FALSE(channel.getRemoteProjector());
    channel.setProjectorData(ProjectorData());
    EXPECT_TRUE(built.empty());
}

TEST_F(HvlChannelTest, ReEmitsTheProjectsChanges)
{
    SorelProject project;
    createProject(project);
    HvlChannel* channel = project.addChannel(1920, 1080);
    QSignalSpy spy(channel, &HvlChannel::settingsChanged);
    // The change goes in through the project while the spy listens on the channel, and exactly one
    // signal is expected, so a doubled connection would fail too.
    project.setClipFrame(channel->number, CuttingData { {}, 2.0f, 2.0f, false });
    EXPECT_EQ(spy.count(), 1);
}
