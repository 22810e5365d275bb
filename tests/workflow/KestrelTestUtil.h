#pragma once

#include "core/camera/CameraIdentifier.h"
#include "core/project/UserPrompt.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class SorelProjectKestrel;

// Every render-client output a project builds is a RecordingProjector for the length of a scope, so
// the projects of these tests send nothing; the outputs are kept by projector number.
class RecordingOutputs
{
public:
    RecordingOutputs();
    std::map<int, std::shared_ptr<RecordingProjector>> outputs;
    std::vector<std::string> callsOf(int projector) const;

private:
    ScopedCreator single;
};

// Answers every prompt with the given button and keeps "title|text" of each.
class PromptAnswers
{
public:
    explicit PromptAnswers(UserPrompt::Button answer = UserPrompt::Ok);
    QStringList asked;
    UserPrompt::Button answer;

private:
    UserPrompt::ScopedHandler handler;
};

// A camera database in the project folder's camera folder holding pinhole calibrations of the serials
// (lens "L" + serial).
bool writeCameraDatabase(
    const QString& projectFolder, const QString& fileName, const std::vector<std::string>& serials);

CameraIdentifier identifier(const QString& serial);

// The decompressed XML text of a project file.
QByteArray projectFileXml(const QString& path);
// The "Kestrel" element of a project file as text.
QString kestrelText(const QString& path);

// A new project "hall" with channels of 1920 x 1080 in a temporary folder whose settings are the test's
// own, its outputs recorded; the project is deleted before its folder.
class HallProjectTest : public ::testing::Test
{
protected:
    ~HallProjectTest() override;
    // Call from SetUp through ASSERT_NO_FATAL_FAILURE.
    void createHall(int channels);
    void TearDown() override;

    QString parent;
    QString folder;
    RecordingOutputs outputs;
    std::unique_ptr<SorelProjectKestrel> project;
};
