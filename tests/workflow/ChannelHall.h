#pragma once

#include "core/workflow/SorelProjectKestrel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <memory>

// A main-program project "hall" in a new folder below `parent`, with `channels` channels of 1920 x 1080;
// null, with a failure recorded, when it cannot be made.
inline std::unique_ptr<SorelProjectKestrel> makeChannelHall(const QString& parent, int channels)
{
    if (!SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall"))) {
        ADD_FAILURE() << "no project folders below " << parent.toStdString();
        return nullptr;
    }
    auto project = std::make_unique<SorelProjectKestrel>();
    if (!project->SorelProjectBase::create(
            QDir(parent).filePath(QStringLiteral("hall")), QStringLiteral("hall"))) {
        ADD_FAILURE() << "the project could not be created";
        return nullptr;
    }
    for (int i = 0; i < channels; ++i)
        project->addChannel(1920, 1080);
    return project;
}
