#pragma once

// A window of the 2D program in a fresh folder that also holds the test's settings, and projects of the
// main program written into that folder.
#include "apps/plover/widgets/MainwindowPlover.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

class PloverWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
    }
    void TearDown() override
    {
        window.reset();
        QDir(parent).removeRecursively();
    }

    // A project "name" as the main program saves it, with `channels` channels of 1920 x 1080; returns
    // its project file.
    QString writeProject(
        const QString& name, int channels, const std::function<void(SorelProjectKestrel&)>& adjust = {})
    {
        EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, name));
        const QString folder = QDir(parent).filePath(name);
        SorelProjectKestrel project;
        EXPECT_TRUE(project.SorelProjectBase::create(folder, name));
        for (int i = 0; i < channels; ++i)
            project.addChannel(1920, 1080);
        if (adjust)
            adjust(project);
        const QString file = QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
        EXPECT_TRUE(project.save(file));
        return file;
    }

    MainwindowPlover& makeWindow()
    {
        window = std::make_unique<MainwindowPlover>();
        return *window;
    }

    // The window's widget, action or layout of that object name, found as a user's click would.
    template <typename T> T* child(const char* name) { return formChild<T>(*window, name); }

    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    QString parent;
    std::unique_ptr<MainwindowPlover> window;
};

// Answers every file chooser with `answer` and keeps the requests.
class FileChooserAnswers
{
public:
    explicit FileChooserAnswers(QString answer)
        : answer(std::move(answer))
        , handler([this](const UserPrompt::FileRequest& request) {
            requests.push_back(request);
            return this->answer;
        })
    {
    }
    QString answer;
    std::vector<UserPrompt::FileRequest> requests;

private:
    UserPrompt::ScopedFileHandler handler;
};
