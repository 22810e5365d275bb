#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/output/ProjectorPreview.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/Helpers.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/UserPrompt.h"
#include "tests/channel/AdjustGridUser.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "tests/output/ScopedCreator.h"
#include "ui/channel/widgets/BrightnessAdjustGridWidget.h"
#include "ui/channel/widgets/ColorAdjustGridWidget.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;

// Notes its number in a shared list at every mode switch, so the order across outputs shows.
class NotingProjector : public RecordingProjector
{
public:
    NotingProjector(int num, int width, int height, std::vector<int>& switched)
        : RecordingProjector(width, height)
        , num(num)
        , switched(switched)
    {
    }
    void switchMode(int mode) override
    {
        RecordingProjector::switchMode(mode);
        switched.push_back(num);
    }

private:
    int num;
    std::vector<int>& switched;
};

// What the dialog's user does before pressing a button; empty: press at once.
using DialogAction = std::function<void(QDialog&)>;

class ChannelEditorAdjustTest : public ChannelEditorTest
{
protected:
    void SetUp() override
    {
        ChannelEditorTest::SetUp();
        if (HasFatalFailure())
            return;
        // New projects compute their brightness grids themselves, which disables the Brightness button.
        project->autoUniformity = false;
        for (int i = 0; i < 3; ++i)
            numbers.push_back(channel(i)->getNumber());
        editor->findChild<ProjectorPreview*>()->sleep = [](int) {};
        boxes = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& request) {
            shown.push_back(request);
            return UserPrompt::Yes;
        });
    }
    void TearDown() override
    {
        boxes.reset();
        outputs.reset();
        ChannelEditorTest::TearDown();
    }

    // Every projector records what it is sent.
    void recordOutputs()
    {
        outputs = std::make_unique<ScopedCreator>(
            OutputClass::OscSingle, [this](const RemoteProjectorFactory::Resolution& resolution) {
                auto output = std::make_shared<NotingProjector>(
                    resolution.num, resolution.width, resolution.height, switched);
                recorders[resolution.num] = output;
                return output;
            });
        for (HvlChannel* built : project->channels)
            built->invalidateRemoteProjector();
    }
    void forgetCalls()
    {
        for (auto& [num, recorder] : recorders)
            recorder->calls.clear();
    }
    std::vector<std::string> calls(int num)
    {
        return recorders.count(num) ? recorders[num]->calls : std::vector<std::string> {};
    }

    // Runs the slot; once its dialog is up, the action runs on it and then button is pressed.
    void runDialog(const std::function<void()>& slot, const DialogAction& action,
        QDialogButtonBox::StandardButton button)
    {
        dialogs = 0;
        auto* poll = new QTimer(editor.get());
        int attempts = 0;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (++attempts > 200)
                    poll->stop();
                return;
            }
            poll->stop();
            ++dialogs;
            title = dialog->windowTitle();
            if (action)
                action(*dialog);
            dialog->findChild<QDialogButtonBox*>()->button(button)->click();
        });
        poll->start(10);
        slot();
        delete poll;
    }

    static BrightAdjustGrid grid3x3(double first)
    {
        BrightAdjustGrid grid;
        grid.setResolution(3, 3, false);
        grid.fadeValues[0] = first;
        return grid;
    }
    // The mask at the corners of the projector's picture, as Pillow reads the file: one line per corner.
    QString cornersOf(const QString& file)
    {
        const QString script = QStringLiteral("import sys\n"
                                              "from PIL import Image\n"
                                              "im = Image.open(sys.argv[1])\n"
                                              "w, h = im.size\n"
                                              "for p in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):\n"
                                              "    print(im.getpixel(p))\n");
        int exit = -1;
        QString errors;
        const QString out = runPython(script, { file }, &exit, &errors);
        EXPECT_EQ(exit, 0) << errors.toStdString();
        return out.trimmed();
    }
    // Identity warps, so that a mask pixel shows the grid value at the same place; the masks sample
    // pixel centres, which on 1920 x 1080 lie within 0.0005 of the corner nodes.
    void prepareMasks()
    {
        // Called after the record edits: each makes the project refit its warps.
        auto identity = std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity());
        for (int num : numbers)
            installWarpChains(*project, num, identity, identity);
    }
    QString python(const QString& expression)
    {
        int exit = -1;
        const QString out = runPython(QStringLiteral("print(%1)").arg(expression), {}, &exit);
        EXPECT_EQ(exit, 0);
        return out.trimmed();
    }

    std::vector<int> numbers;
    std::unique_ptr<ScopedCreator> outputs;
    std::map<int, std::shared_ptr<RecordingProjector>> recorders;
    std::vector<int> switched;
    std::unique_ptr<UserPrompt::ScopedHandler> boxes;
    std::vector<UserPrompt::Request> shown;
    int dialogs = 0;
    QString title;
};

TEST_F(ChannelEditorAdjustTest, ButtonsFollowAutomaticUniformity)
{
    editor->setChannels({ channel(0) });
    auto* brightness = child<QPushButton>("pb_editUniformityCorrection");
    EXPECT_TRUE(brightness->isEnabled());
    project->autoUniformity = true;
    editor->updateUI();
    EXPECT_FALSE(brightness->isEnabled());
    for (const char* name : { "pb_whiteTweakInit", "pb_whiteTweakReset", "pb_whiteTweakEdit" })
        EXPECT_TRUE(child<QPushButton>(name)->isEnabled()) << name;
    EXPECT_TRUE(child<QPushButton>("pb_editClippingProjector")->isEnabled());
    EXPECT_FALSE(child<QWidget>("gb_blcTweak")->isVisible());
}

TEST_F(ChannelEditorAdjustTest, BrightnessOkStoresTheFirstGridIntoEverySelectedRecord)
{
    recordOutputs();
    const BrightAdjustGrid first = grid3x3(0.8);
    const BrightAdjustGrid edited = grid3x3(0.5);
    project->getProjectorInfo(numbers[0])->setGrid(first);
    project->getProjectorInfo(numbers[2])->setGrid(edited);
    editor->setChannels({ channel(0), channel(1), channel(2) });
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int num : numbers)
        spies.push_back(
            std::make_unique<QSignalSpy>(project->getProjectorInfo(num), &ProjectorInfo::gridChanged));

    double shownFirst = -1;
    runDialog([this] { editor->editUniformity(); },
        [&](QDialog& dialog) {
            auto* widget = dialog.findChild<BrightnessAdjustGridWidget*>();
            ASSERT_TRUE(widget);
            shownFirst = widget->getGrid().fadeValues.at(0);
            const AdjustGridUser user(widget);
            user.clickMarker(0);
            user.typeInto<QDoubleSpinBox>("sb_value", QStringLiteral("0.5"));
            user.click("tb_Project");
        },
        QDialogButtonBox::Ok);

    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(title, QStringLiteral("Uniformity Correction"));
    EXPECT_DOUBLE_EQ(shownFirst, 0.8) << "the first projector's grid";
    for (int num : numbers)
        EXPECT_TRUE(ProjectorInfo::sameGrid(project->getProjectorInfo(num)->getGrid(), edited)) << num;
    EXPECT_EQ(spies[0]->count(), 1);
    EXPECT_EQ(spies[1]->count(), 1);
    EXPECT_EQ(spies[2]->count(), 0) << "a record that already held the grid";
    const std::vector<std::string> previewed = calls(numbers[0]);
    ASSERT_FALSE(previewed.empty());
    EXPECT_EQ(previewed.front(), "switchMode 0");
    for (int num : { numbers[1], numbers[2] })
        EXPECT_TRUE(calls(num).empty()) << "the preview goes to the first projector only";
    for (int num : numbers)
        EXPECT_TRUE(recorders[num]->connected()) << num;

    // The exporters' mask follows the stored grid: 0.5^(1/2.2) at the edited node, 1 elsewhere.
    prepareMasks();
    const QString folder = QDir(parent).filePath(QStringLiteral("masks"));
    QDir().mkpath(folder);
    ASSERT_TRUE(ShadingGeneratorCV::exportBlendingProjector2d(*project, folder, 5,
        ShadingGeneratorCV::SHADING_UNIFORMITY | ShadingGeneratorCV::SHADING_WHITE_TWEAK,
        QStringLiteral("mask_%1")));
    const double node = python(QStringLiteral("0.5 ** (1 / 2.2)")).toDouble();
    EXPECT_NEAR(node, 0.7297, 1e-4);
    const QStringList corners
        = cornersOf(QDir(folder).filePath(QStringLiteral("mask_%1.png").arg(numbers[1]))).split('\n');
    ASSERT_EQ(corners.size(), 4);
    EXPECT_NEAR(corners[0].toInt() / 65535.0, node, 5e-4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(corners[i].toInt(), 65535) << "corner " << i;
}

TEST_F(ChannelEditorAdjustTest, CancelStoresNothing)
{
    recordOutputs();
    editor->setChannels({ channel(0), channel(1) });
    struct Case
    {
        const char* name;
        std::function<void()> slot;
        const char* box;
    };
    const std::vector<Case> cases { { "brightness", [this] { editor->editUniformity(); }, "sb_value" },
        { "white point", [this] { editor->editColorUniformity(); }, "sb_red" },
        { "black level", [this] { editor->editBLCColorUniformity(); }, "sb_red" } };
    for (const Case& c : cases) {
        QSignalSpy changes(project.get(), &SorelProjectBase::settingsChanged);
        runDialog(
            c.slot,
            [&](QDialog& dialog) {
                QWidget* widget = dialog.findChild<BrightnessAdjustGridWidget*>();
                if (!widget)
                    widget = dialog.findChild<ColorAdjustGridWidget*>();
                ASSERT_TRUE(widget);
                const AdjustGridUser user(widget);
                user.clickMarker(4);
                user.typeInto<QDoubleSpinBox>(c.box, QStringLiteral("0.3"));
            },
            QDialogButtonBox::Cancel);
        EXPECT_EQ(dialogs, 1) << c.name;
        EXPECT_EQ(changes.count(), 0) << c.name;
        for (int num : numbers) {
            const ProjectorInfo* info = project->getProjectorInfo(num);
            for (const BrightAdjustGrid* grid :
                { &info->getGrid(), &info->getWhiteTweakR(), &info->getBlcTweakR() })
                EXPECT_TRUE(ProjectorInfo::sameGrid(*grid, BrightAdjustGrid())) << c.name << " " << num;
        }
    }
}

TEST_F(ChannelEditorAdjustTest, RedWhitePointEditChangesRedOnly)
{
    recordOutputs();
    editor->setChannels({ channel(1), channel(0) });
    runDialog([this] { editor->editColorUniformity(); },
        [&](QDialog& dialog) {
            auto* widget = dialog.findChild<ColorAdjustGridWidget*>();
            ASSERT_TRUE(widget);
            const AdjustGridUser user(widget);
            user.clickMarker(0);
            user.typeInto<QDoubleSpinBox>("sb_red", QStringLiteral("0.5"));
        },
        QDialogButtonBox::Ok);
    ASSERT_EQ(dialogs, 1);
    for (int num : { numbers[0], numbers[1] }) {
        const ProjectorInfo* info = project->getProjectorInfo(num);
        EXPECT_DOUBLE_EQ(info->getWhiteTweakR().fadeValues.at(0), 0.5) << num;
        EXPECT_TRUE(ProjectorInfo::sameGrid(info->getWhiteTweakG(), BrightAdjustGrid())) << num;
        EXPECT_TRUE(ProjectorInfo::sameGrid(info->getWhiteTweakB(), BrightAdjustGrid())) << num;
        EXPECT_TRUE(ProjectorInfo::sameGrid(info->getBlcTweakR(), BrightAdjustGrid())) << num;
    }
    EXPECT_TRUE(
        ProjectorInfo::sameGrid(project->getProjectorInfo(numbers[2])->getWhiteTweakR(), BrightAdjustGrid()))
        << "not selected";
    // The live preview reached both selected outputs, in selection order.
    ASSERT_FALSE(switched.empty());
    ASSERT_EQ(switched.size() % 2, 0u);
    for (size_t i = 0; i < switched.size(); ++i)
        EXPECT_EQ(switched[i], numbers[i % 2 ? 0 : 1]) << i;
    EXPECT_TRUE(calls(numbers[2]).empty());

    prepareMasks();
    const QString folder = QDir(parent).filePath(QStringLiteral("masks"));
    QDir().mkpath(folder);
    ASSERT_TRUE(ShadingGeneratorCV::exportBlendingProjector2d(*project, folder, 1,
        ShadingGeneratorCV::SHADING_UNIFORMITY | ShadingGeneratorCV::SHADING_WHITE_TWEAK,
        QStringLiteral("mask_%1")));
    const int red = python(QStringLiteral("int(0.5 ** (1 / 2.2) * 255)")).toInt();
    const QStringList corners
        = cornersOf(QDir(folder).filePath(QStringLiteral("mask_%1.png").arg(numbers[1]))).split('\n');
    ASSERT_EQ(corners.size(), 4);
    // Dithered: the 8-bit level rounds up with the probability of its fraction.
    EXPECT_TRUE(corners[0] == QStringLiteral("(%1, 255, 255, 255)").arg(red)
        || corners[0] == QStringLiteral("(%1, 255, 255, 255)").arg(red + 1))
        << corners[0].toStdString();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(corners[i], QStringLiteral("(255, 255, 255, 255)")) << "corner " << i;
}

TEST_F(ChannelEditorAdjustTest, GridEditorsWithoutSelectionShowNothing)
{
    editor->setChannels({});
    for (const auto& slot : std::vector<std::function<void()>> { [this] { editor->editUniformity(); },
             [this] { editor->editColorUniformity(); }, [this] { editor->editBLCColorUniformity(); } }) {
        runDialog(slot, {}, QDialogButtonBox::Cancel);
        EXPECT_EQ(dialogs, 0);
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(ChannelEditorAdjustTest, ClippingNeedsOneProjector)
{
    struct Case
    {
        std::vector<HvlChannel*> selected;
        bool warned;
    };
    for (const Case& c :
        std::vector<Case> { { {}, true }, { { channel(0), channel(1) }, true }, { { channel(2) }, false } }) {
        shown.clear();
        editor->setChannels(c.selected);
        editor->editClipping();
        ASSERT_EQ(shown.size(), c.warned ? 1u : 0u) << c.selected.size();
        ClippingEditorWindow* window = editor->clippingEditorWindow();
        EXPECT_EQ(window->isVisible(), !c.warned);
        if (c.warned) {
            EXPECT_EQ(shown[0].title, QStringLiteral("Channel Editor"));
            EXPECT_EQ(shown[0].text, QStringLiteral("Please select a single projector."));
            EXPECT_EQ(shown[0].buttons, int(UserPrompt::Ok));
        } else {
            // The projector's own scene, edited in place, in the panel's hosted window.
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Clipping Projector 2"));
            EXPECT_EQ(window->clippingScene(), project->getProjectorInfo(2)->getClipData());
            EXPECT_EQ(window->parent(), editor.get());
            EXPECT_FALSE(window->isStandalone());
        }
    }
    editor->setChannels({ channel(0) });
    EXPECT_FALSE(editor->clippingEditorWindow()->isVisible()) << "closed when the channels change";
}

// In the 2D program's flavour the window previews the shapes on the edited projector's own output.
TEST_F(ChannelEditorAdjustTest, ClippingInThe2dFlavourPreviewsOnTheProjectorsOutput)
{
    recordOutputs();
    struct FlavourBack
    {
        ClippingEditorWindow::Flavour before = ClippingEditorWindow::flavour();
        ~FlavourBack() { ClippingEditorWindow::setFlavour(before); }
    } back;
    ClippingEditorWindow::setFlavour(ClippingEditorWindow::Flavour::Ploverbay);
    HvlChannelEditor panel(nullptr, project.get());
    ClippingEditorWindow* window = panel.clippingEditorWindow();
    auto* preview = window->findChild<QAction*>(QStringLiteral("actionTogglePreview"));
    ASSERT_TRUE(preview);
    for (bool on : { false, true }) {
        SCOPED_TRACE(on);
        preview->setChecked(on);
        forgetCalls();
        panel.setChannels({ channel(1) });
        panel.editClipping();
        const std::shared_ptr<RemoteProjector> output = channel(1)->getRemoteProjector();
        ASSERT_EQ(window->projectorList().size(), 1u);
        EXPECT_EQ(window->projectorList().front(), output);
        EXPECT_TRUE(output->connected());
        EXPECT_TRUE(window->isVisible());
        const std::vector<std::string> sent = calls(numbers[1]);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "switchMode 0") > 0, on);
        EXPECT_TRUE(calls(numbers[0]).empty());
    }
}

// Adjust > Clipping Edit... in each program: the main one saves through a chooser that starts in the
// project's folder, the 2D one has one OK that closes and keeps the shapes, which are edited in place.
TEST_F(ChannelEditorAdjustTest, TheClippingWindowsButtonsAreThoseOfTheProgram)
{
    recordOutputs();
    using Flavour = ClippingEditorWindow::Flavour;
    for (const Flavour program : { Flavour::Kestrelbay, Flavour::Ploverbay }) {
        SCOPED_TRACE(program == Flavour::Ploverbay ? "Ploverbay" : "Kestrelbay");
        struct FlavourBack
        {
            Flavour before = ClippingEditorWindow::flavour();
            ~FlavourBack() { ClippingEditorWindow::setFlavour(before); }
        } back;
        ClippingEditorWindow::setFlavour(program);
        std::vector<UserPrompt::FileRequest> choosers;
        UserPrompt::ScopedFileHandler files([&](const UserPrompt::FileRequest& request) {
            choosers.push_back(request);
            return QString();
        });
        HvlChannelEditor panel(nullptr, project.get());
        panel.setChannels({ channel(1) });
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        auto* tabs = panel.findChild<QTabWidget*>(QStringLiteral("tw_channelSettings"));
        tabs->setCurrentWidget(panel.findChild<QWidget*>(QStringLiteral("tab_adjust")));
        QTest::mouseClick(
            panel.findChild<QPushButton*>(QStringLiteral("pb_editClippingProjector")), Qt::LeftButton);
        ClippingEditorWindow* window = panel.clippingEditorWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ClippingScene* scene = project->getProjectorInfo(numbers[1])->getClipData();
        scene->addEditableRect(QRectF(100, 100, 200, 200), QPen(Qt::NoPen), QBrush(Qt::black), 0);
        const int shapes = scene->items().size();

        auto* buttons = window->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        if (program == Flavour::Ploverbay) {
            ASSERT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            EXPECT_FALSE(window->isVisible());
            EXPECT_TRUE(choosers.empty());
        } else {
            ASSERT_EQ(buttons->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            ASSERT_EQ(choosers.size(), 1u);
            EXPECT_EQ(choosers[0].filter, QStringLiteral("Clipping Files (*.xml)"));
            EXPECT_EQ(choosers[0].folder.toStdString(), project->projectFolder.toStdString());
        }
        EXPECT_EQ(project->getProjectorInfo(numbers[1])->getClipData(), scene);
        EXPECT_EQ(scene->items().size(), shapes);
    }
}

TEST_F(ChannelEditorAdjustTest, ResetAndRedrawCoverEveryProjector)
{
    recordOutputs();
    editor->setChannels({ channel(0) });
    // A dark red white point tells the two patterns apart.
    for (int num : numbers)
        project->getProjectorInfo(num)->setWhiteTweakR(grid3x3(0.0));
    struct Case
    {
        const char* name;
        std::function<void()> reset, redraw;
        const char* firstQuad; // the top-left corner of the first quad
    };
    const std::vector<Case> cases {
        { "white point",
            [this] { QTest::mouseClick(child<QPushButton>("pb_whiteTweakReset"), Qt::LeftButton); },
            [this] { editor->previewColorUniformity(); }, "drawGradientRect 0 0 0 255 255" },
        { "black level", [this] { editor->resetBLCColorUniformityPreview(); },
            [this] { editor->previewBLCColorUniformity(); }, "drawGradientRect 0 0 255 255 255" },
    };
    for (const Case& c : cases) {
        forgetCalls();
        c.reset();
        for (int num : numbers)
            EXPECT_EQ(calls(num),
                (std::vector<std::string> {
                    "setAlpha 0", "switchMode 0", "clear 0 0 0", "bufferSwapRequest" }))
                << c.name << " " << num;

        forgetCalls();
        c.redraw();
        for (int num : numbers) {
            const std::vector<std::string> drawn = calls(num);
            ASSERT_GE(drawn.size(), 4u) << c.name << " " << num;
            EXPECT_EQ(drawn[0], "switchMode 0");
            EXPECT_EQ(drawn[1], "clear 0 0 0");
            EXPECT_EQ(drawn[2].rfind(c.firstQuad, 0), 0u) << c.name << ": " << drawn[2];
            EXPECT_EQ(drawn.back(), "bufferSwapRequest");
        }
    }
}

// Init Preview on the stand-in client: the exporter's images in "server/path", downloads from
// "server/url", then the tweak pattern on every projector.
class ChannelEditorInitPreviewTest : public ChannelEditorAdjustTest
{
protected:
    void SetUp() override
    {
        ChannelEditorAdjustTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(standIn.started());
        docroot = QDir(parent).filePath(QStringLiteral("docroot"));
        QSettings settings;
        settings.setValue(QStringLiteral("server/path"), docroot);
        settings.setValue(QStringLiteral("server/url"), QStringLiteral("http://user:secret@127.0.0.1:8080"));
        for (int i = 0; i < 3; ++i) {
            ProjectorData record = project->getProjectorDataByNum(numbers[size_t(i)]);
            record.type = "osc_single";
            record.ip = "127.0.0.1";
            record.port = standIn.oscPort;
            record.channel = i;
            channel(i)->setProjectorData(record);
        }
        prepareMasks();
        editor->setChannels({ channel(0) });
    }
    void answer(std::optional<QString> item)
    {
        items = std::make_unique<UserPrompt::ScopedItemHandler>(
            [this, item](const UserPrompt::ItemRequest& request) {
                asked.push_back(request);
                return item;
            });
    }
    std::vector<QJsonObject> sent(const QString& address)
    {
        EXPECT_TRUE(standIn.fence("osc"));
        std::vector<QJsonObject> result;
        for (const QJsonValue& entry : standIn.entries("osc"))
            if (entry.toObject().value("address").toString() == address)
                result.push_back(entry.toObject());
        return result;
    }

    RenderClientStandIn standIn;
    QString docroot;
    std::unique_ptr<UserPrompt::ScopedItemHandler> items;
    std::vector<UserPrompt::ItemRequest> asked;
};

TEST_F(ChannelEditorInitPreviewTest, EighthQualityWritesSmallImagesAndShowsThePatternEverywhere)
{
    // The white point is what the user tweaks next: the exporter's images leave it out.
    for (int num : numbers)
        project->getProjectorInfo(num)->setWhiteTweakR(grid3x3(0.0));
    answer(QStringLiteral("1/8"));
    QTest::mouseClick(child<QPushButton>("pb_whiteTweakInit"), Qt::LeftButton);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Init Preview"));
    EXPECT_EQ(asked[0].label, QStringLiteral("Quality: "));
    EXPECT_EQ(asked[0].items, (QStringList { "Full", "1/2", "1/4", "1/8" }));
    EXPECT_EQ(asked[0].current, 2) << "1/4 preselected";
    EXPECT_FALSE(asked[0].editable);

    for (int num : numbers) {
        const QString file = QDir(docroot).filePath(QStringLiteral("blending_%1.png").arg(num));
        int exit = -1;
        const QString size = runPython(QStringLiteral("import sys\nfrom PIL import Image\n"
                                                      "print(*Image.open(sys.argv[1]).size)\n"),
            { file }, &exit)
                                 .trimmed();
        EXPECT_EQ(size, QStringLiteral("240 135")) << "1920 x 1080 at 1/8: " << num;
        const QStringList corners = cornersOf(file).split('\n');
        ASSERT_EQ(corners.size(), 4);
        // Black with alpha 1 - mask, dithered.
        const auto alpha = [](const QString& pixel) { return pixel.section(',', 3).remove(')').toInt(); };
        EXPECT_NEAR(alpha(corners[0]), alpha(corners[1]), 1)
            << "the red grid's dark corner left out: " << num;
    }
    const std::vector<QJsonObject> downloads = sent(QStringLiteral("/downloadFile"));
    ASSERT_FALSE(downloads.empty());
    for (const QJsonObject& download : downloads) {
        const QJsonArray args = download.value("args").toArray();
        EXPECT_TRUE(args.last().isString());
        const QString url = args.at(args.size() - 2).toString();
        EXPECT_TRUE(url.startsWith(QStringLiteral("http://user:secret@127.0.0.1:8080/")))
            << url.toStdString();
    }
    // The white-point pattern on every output, the unselected ones too.
    std::map<int, int> quads;
    for (const QJsonObject& quad : sent(QStringLiteral("/drawGradientRect")))
        ++quads[quad.value("args").toArray().at(0).toInt()];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(quads[i], 64) << "channel " << i << ": 9 x 9 samples of the 3 x 3 grid";
}

TEST_F(ChannelEditorInitPreviewTest, CancelledQualityWritesAndSendsNothing)
{
    answer(std::nullopt);
    ASSERT_TRUE(standIn.fence("osc"));
    const int before = standIn.entries("osc").size();
    QTest::mouseClick(child<QPushButton>("pb_whiteTweakInit"), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(QDir(docroot).exists());
    ASSERT_TRUE(standIn.fence("osc"));
    EXPECT_EQ(standIn.entries("osc").size(), before);
}

} // namespace

TEST_F(ChannelEditorInitPreviewTest, UnsetServerTakesTheExporterDefaults)
{
    QSettings().remove(QStringLiteral("server"));
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(parent));
    answer(QStringLiteral("1/8"));
    editor->initBLCColorUniformityPreview();
    QDir::setCurrent(working);

    for (int num : numbers)
        EXPECT_TRUE(
            QFile::exists(QDir(parent).filePath(QStringLiteral("etc/docroot/blending_%1.png").arg(num))))
            << num;
    const std::vector<QJsonObject> downloads = sent(QStringLiteral("/downloadFile"));
    ASSERT_EQ(downloads.size(), numbers.size());
    const QString host = QString::fromStdString(getLocalIP());
    for (const QJsonObject& download : downloads) {
        const QJsonArray args = download.value("args").toArray();
        EXPECT_EQ(args.at(args.size() - 2).toString(),
            QStringLiteral("http://%1:8080/").arg(host) + args.last().toString());
    }
    std::map<int, int> quads;
    for (const QJsonObject& quad : sent(QStringLiteral("/drawGradientRect")))
        ++quads[quad.value("args").toArray().at(0).toInt()];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(quads[i], 64) << "the black-level pattern on channel " << i;
}
