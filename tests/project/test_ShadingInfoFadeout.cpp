#include "core/blending/CircularFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/project/ShadingInfo.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

TEST(ShadingInfoFadeout, NoShapeTurnsTheFadeOffOnce)
{
    ShadingInfo record;
    record.type = 2;
    QSignalSpy changed(&record, &ShadingInfo::settingsChanged);
    record.setFadeout(nullptr);
    EXPECT_EQ(record.type, 0);
    EXPECT_EQ(changed.count(), 1);
    record.setFadeout(nullptr);
    EXPECT_EQ(record.type, 0);
    EXPECT_EQ(changed.count(), 1) << "a second call has nothing to change";

    // Another kind of shape counts as none.
    record.type = 1;
    record.setFadeout(std::make_shared<DistanceMeasureFadeout>());
    EXPECT_EQ(record.type, 0);
    EXPECT_EQ(changed.count(), 2);
    record.setFadeout(std::make_shared<Fadeout>());
    EXPECT_EQ(changed.count(), 2);
}

TEST(ShadingInfoFadeout, CircularShapesAreCopied)
{
    ShadingInfo record;
    record.rectangular.leftStop = 0.3f;
    QSignalSpy changed(&record, &ShadingInfo::settingsChanged);
    auto shape = std::make_shared<CircularFadeout>();
    shape->start = 0.2f;
    shape->stop = 0.7f;
    shape->startValue = 0.9;
    shape->stopValue = 0.1;
    record.setFadeout(shape);
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.circular.start, 0.2f);
    EXPECT_EQ(record.circular.stop, 0.7f);
    EXPECT_EQ(record.circular.startValue, 0.9);
    EXPECT_EQ(record.circular.stopValue, 0.1);
    EXPECT_EQ(record.rectangular.leftStop, 0.3f) << "the other shape stays";
    EXPECT_EQ(changed.count(), 1);
    // The record keeps its own copy, and the same shape again still reports.
    shape->start = 0.4f;
    EXPECT_EQ(record.circular.start, 0.2f);
    EXPECT_EQ(shape.use_count(), 1);
    shape->start = 0.2f;
    record.setFadeout(shape);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ShadingInfoFadeout, RectangularShapesAreCopied)
{
    ShadingInfo record;
    record.circular.stop = 0.8f;
    QSignalSpy changed(&record, &ShadingInfo::settingsChanged);
    auto shape = std::make_shared<RectangularFadeout>();
    shape->bottomStart = 0.9f;
    shape->bottomStop = 0.95f;
    shape->topStart = 0.1f;
    shape->topStop = 0.05f;
    shape->leftStart = 0.2f;
    shape->leftStop = 0.15f;
    shape->rightStart = 0.8f;
    shape->rightStop = 0.85f;
    shape->smoothCorners = false;
    std::shared_ptr<Fadeout> base = shape;
    record.setFadeout(base);
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.rectangular.bottomStart, 0.9f);
    EXPECT_EQ(record.rectangular.bottomStop, 0.95f);
    EXPECT_EQ(record.rectangular.topStart, 0.1f);
    EXPECT_EQ(record.rectangular.topStop, 0.05f);
    EXPECT_EQ(record.rectangular.leftStart, 0.2f);
    EXPECT_EQ(record.rectangular.leftStop, 0.15f);
    EXPECT_EQ(record.rectangular.rightStart, 0.8f);
    EXPECT_EQ(record.rectangular.rightStop, 0.85f);
    EXPECT_FALSE(record.rectangular.smoothCorners);
    EXPECT_EQ(record.circular.stop, 0.8f);
    EXPECT_EQ(changed.count(), 1);
    record.setFadeout(base);
    EXPECT_EQ(changed.count(), 2);
}
