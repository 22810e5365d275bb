/*
 * Runs the main window's three picture tools, warp, cut and inverse warp, with scripted answers in
 * place of the file and number dialogs. Each test queues its answers, triggers the menu action and
 * then looks at the questions asked, the files written, the warnings and the status bar. Expected
 * pictures are computed by calling the Blending functions directly with values from the loaded
 * project. The answer queues take effect by existing, so they must be created before the action is
 * triggered. The project must come out of each tool unchanged, in memory and on disk.
 */
#include "PloverWindowFixture.h"

#include "core/blending/ImageWarp.h"
#include "core/geometry/Interpolation.h"
#include "core/project/ShadingInfo.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/PictureFiles.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

#include <opencv2/imgcodecs.hpp>

#include <deque>
#include <optional>

namespace {

// The middle coordinate is constant, so every pixel lands on the plane y = 1000, and the other two
// are linear in x and y. Pixel (0, 0) gives (-700, 1000, 600) and pixel (10, 10) gives (-560,
// 1000, 485).
amath::Avec3<double> onPlane(double x, double y)
{
    return amath::Avec3<double>(-700 + 12 * x + 2 * y, 1000, 600 - 13 * y + 1.5 * x);
}

// A picture with a different colour at every pixel, partly transparent in one corner.
QImage picture(int width, int height)
{
    return testpictures::pattern(width, height);
}

using testpictures::expectFileEquals;

// Answers the file choosers in turn (an empty answer cancels) and keeps the requests.
class ChooserQueue
{
public:
    // The callback holds this object's address, so a queue must stay where it was built. Inside
    // it, this->answers means the member, as the plain name would be the constructor's parameter,
    // which has been moved from.
    explicit ChooserQueue(std::deque<QString> answers)
        : answers(std::move(answers))
        , handler([this](const UserPrompt::FileRequest& request) {
            // Recorded before the answer is looked up, so a question that ends up cancelled is
            // counted too. The cancel test depends on that.
            requests.push_back(request);
            if (this->answers.empty())
                return QString();
            const QString answer = this->answers.front();
            this->answers.pop_front();
            return answer;
        })
    {
    }
    std::deque<QString> answers;
    std::vector<UserPrompt::FileRequest> requests;

private:
    // Declared last so that it is built after the lists its callback uses and destroyed before
    // them.
    UserPrompt::ScopedFileHandler handler;
};

// Answers the number questions in turn (none cancels) and keeps the requests.
class NumberQueue
{
public:
    // The optional keeps a cancelled question apart from the valid answer 0. The callback names
    // its return type because its two kinds of return value would not deduce to one type.
    explicit NumberQueue(std::deque<std::optional<double>> answers)
        : answers(std::move(answers))
        , handler([this](const UserPrompt::NumberRequest& request) -> std::optional<double> {
            requests.push_back(request);
            if (this->answers.empty())
                return std::nullopt;
            const std::optional<double> answer = this->answers.front();
            this->answers.pop_front();
            return answer;
        })
    {
    }
    std::deque<std::optional<double>> answers;
    std::vector<UserPrompt::NumberRequest> requests;

private:
    UserPrompt::ScopedNumberHandler handler;
};

} // namespace

// Three projectors of 64 x 48, 40 x 30 and 32 x 24; the first two measured.
class PloverImageTools : public PloverWindowTest
{
protected:
    void SetUp() override
    {
        PloverWindowTest::SetUp();
        projectFile = writeProject(QStringLiteral("tools"), 0, [](SorelProjectKestrel& p) {
            p.addChannel(64, 48);
            p.addChannel(40, 30);
            p.addChannel(32, 24);
            storeMeasuredPairs(*p.database, p.projectors[0].num, pixelLattice(64, 48, 5, 4), onPlane);
            // The second projector shows the same plane within the first one's area: its x from 0
            // to 40 becomes 3 to 63 of the first's 64 columns, and its y from 0 to 30 becomes 5 to
            // 47 of 48 rows.
            storeMeasuredPairs(*p.database, p.projectors[1].num, pixelLattice(40, 30, 5, 4),
                [](double x, double y) { return onPlane(x * 1.5 + 3, y * 1.4 + 5); });
        });
        ASSERT_TRUE(makeWindow().loadProject(projectFile));
        ASSERT_EQ(model().projectors.size(), 3u);
        // The warp tests need these two transformations, so a failed setup stops here instead of
        // appearing later as missing pictures.
        ASSERT_TRUE(model().getTransformationProjToImg(model().projectors[0].num));
        ASSERT_TRUE(model().getTransformationProjToImg(model().projectors[1].num));
        output = QDir(parent).filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(output));
        // Taken after loading, so the later comparison covers what the tools do and not what
        // opening the project did.
        projectBytes = bytesOf(projectFile);
    }

    SorelProject2d& model() { return window->project; }

    // A picture file in the test's folder; returns its path.
    QString writePicture(const QString& name, const QImage& image)
    {
        const QString path = QDir(parent).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QStringList written() const
    {
        // Folders are listed along with files, so a stray subfolder also counts as something
        // written.
        return QDir(output).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    void expectProjectUntouched()
    {
        // Both checks are needed: a change left unsaved does not alter the file, and one that was
        // saved might no longer be flagged as modified.
        EXPECT_FALSE(model().isModified());
        EXPECT_EQ(bytesOf(projectFile), projectBytes);
    }

    QAction* inverseEntry()
    {
        for (QAction* action : child<QMenu>("menuExtras")->actions())
            if (action->text() == QStringLiteral("Warp Image Inverse..."))
                return action;
        return nullptr;
    }

    QString projectFile;
    QString output;
    QByteArray projectBytes;
};

TEST_F(PloverImageTools, WarpAndCutWriteTheProjectsPicturesPerProjector)
{
    const QImage source = picture(97, 61);
    const QString file = writePicture(QStringLiteral("reference.png"), source);
    PromptAnswers prompts;
    {
        // The block ends this queue's life before the cut tool gets its own, which keeps the two
        // request lists apart.
        ChooserQueue choosers({ file, output });
        ASSERT_TRUE(child<QAction>("actionWarpImage")->isEnabled());
        child<QAction>("actionWarpImage")->trigger();
        ASSERT_EQ(choosers.requests.size(), 2u);
        EXPECT_EQ(choosers.requests[0].mode, UserPrompt::FileMode::Open);
        EXPECT_EQ(choosers.requests[0].caption, QStringLiteral("Open Image"));
        EXPECT_EQ(choosers.requests[0].filter, QStringLiteral("Image Files (*.png *.jpg *.bmp *.tif)"));
        EXPECT_EQ(choosers.requests[1].mode, UserPrompt::FileMode::Folder);
    }
    for (const ProjectorData& record : model().projectors) {
        const QString path = QDir(output).filePath(QStringLiteral("warped_%1.png").arg(record.num));
        const math::Interpolation* toImage = model().getTransformationProjToImg(record.num);
        // A projector without a transformation must be skipped by the tool, not given a blank
        // picture.
        if (!toImage) {
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        // The expected picture comes from the same function that is called here directly, so this
        // checks which transformation, size and file name the tool picks rather than the warp
        // itself.
        expectFileEquals(path, Blending::warpImage(toImage, source, record.res_x, record.res_y, 2, 1), true);
    }
    EXPECT_GE(written().size(), 2);

    const QString cut = QDir(parent).filePath(QStringLiteral("cut"));
    ASSERT_TRUE(QDir().mkpath(cut));
    {
        ChooserQueue choosers({ file, cut });
        ASSERT_TRUE(child<QAction>("actionCutImage")->isEnabled());
        child<QAction>("actionCutImage")->trigger();
        EXPECT_EQ(choosers.requests.size(), 2u);
    }
    for (const ProjectorData& record : model().projectors) {
        // Cutting works from the mapping data and needs no transformation, so the unmeasured
        // projector gets a picture too and three files are expected.
        const MappingData data = model().getMappingData(record.num);
        expectFileEquals(QDir(cut).filePath(QStringLiteral("cut_%1.png").arg(record.num)),
            Blending::cutImage(source, data.centreX, data.centreY, data.angle, data.width, data.height,
                record.res_x, record.res_y, 1, 1),
            false);
    }
    EXPECT_EQ(QDir(cut).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.join(QLatin1Char('\n')).toStdString();
    expectProjectUntouched();
}

TEST_F(PloverImageTools, WarpInverseWritesTheRegionInReferenceSpace)
{
    const QImage source = picture(50, 36);
    // The output is named after the part before the first dot, so "a.b.c" has to become "a".
    const QString file = writePicture(QStringLiteral("a.b.c.png"), source);
    PromptAnswers prompts;
    ChooserQueue choosers({ file, output });
    // Answers in the order asked: projector index 1, then 3 pixels of horizontal and 2 of vertical
    // padding.
    NumberQueue numbers({ 1.0, 3.0, 2.0 });
    QAction* entry = inverseEntry();
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();

    ASSERT_EQ(numbers.requests.size(), 3u);
    const struct
    {
        const char* label;
        double maximum;
    } questions[] = { { "Projector Idx:", 2 }, { "PaddingX:", 24 }, { "PaddingY:", 17 } };
    // The index runs to 2 for three projectors. The paddings stop at (50 - 1) / 2 = 24 and (36 -
    // 1) / 2 = 17 in whole numbers; 24 on both sides still leaves 2 columns, while 25 would leave
    // none.
    for (size_t k = 0; k < 3; ++k) {
        const UserPrompt::NumberRequest& request = numbers.requests[k];
        EXPECT_EQ(request.kind, UserPrompt::NumberRequest::Kind::Integer);
        EXPECT_EQ(request.title, QStringLiteral("Warp Inverse"));
        EXPECT_EQ(request.label, QLatin1String(questions[k].label));
        EXPECT_EQ(request.value, 0);
        EXPECT_EQ(request.minimum, 0);
        EXPECT_EQ(request.maximum, questions[k].maximum) << "an even width pads by at most (w - 1) / 2";
        EXPECT_EQ(request.step, 1);
    }
    // The answer was a position in the list, whereas the file name carries the number of the
    // projector found there.
    const int number = model().projectors[1].num;
    EXPECT_EQ(written(), QStringList { QStringLiteral("a_warpedInv_%1.png").arg(number) });
    const ShadingInfo* region = model().shadingInfos.front();
    // The padding is taken off on both sides: the region starts at (3, 2) and measures 50 - 2 * 3
    // = 44 by 36 - 2 * 2 = 32.
    expectFileEquals(QDir(output).filePath(QStringLiteral("a_warpedInv_%1.png").arg(number)),
        Blending::warpImageRegion(model().getTransformationImgToProj(number), source, 3, 2, 44, 32,
            region->sourceWidth, region->sourceHeight, 2, 1),
        false);
    EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.join(QLatin1Char('\n')).toStdString();
    expectProjectUntouched();
}

TEST_F(PloverImageTools, CancelAtAnyWarpInverseQuestionWritesNothing)
{
    const QString file = writePicture(QStringLiteral("in.png"), picture(50, 36));
    for (int cancelled = 0; cancelled < 5; ++cancelled) {
        // Questions 0 and 1 choose files, 2 to 4 numbers; the one at `cancelled` gets no answer.
        std::deque<QString> files { file, output };
        // Both queues are cut short and not lengthened. For cancelled = 3 the files stay at 2 and
        // the numbers shrink to 1, so the second number question finds an empty queue.
        files.resize(size_t(std::min(cancelled, 2)));
        std::deque<std::optional<double>> values { 0.0, 1.0, 1.0 };
        values.resize(size_t(std::max(cancelled - 2, 0)));
        PromptAnswers prompts;
        ChooserQueue choosers(files);
        NumberQueue numbers(values);
        inverseEntry()->trigger();
        // The tool must stop at the unanswered question: for cancelled = 3 that makes two file and
        // two number requests, four in total.
        EXPECT_EQ(int(choosers.requests.size() + numbers.requests.size()), cancelled + 1) << cancelled;
        EXPECT_TRUE(written().isEmpty()) << cancelled;
        EXPECT_TRUE(prompts.asked.isEmpty()) << cancelled;
        expectProjectUntouched();
    }
}

// What a tool wrote, and where, or why it wrote nothing, is in the status bar; each chooser starts in the
// project's folder until one chose a folder of its own.
TEST_F(PloverImageTools, TheStatusBarSaysWhatEachToolWroteOrWhyNot)
{
    const QString file = writePicture(QStringLiteral("reference.png"), picture(40, 30));
    const QString out = QDir::toNativeSeparators(output);
    // Counted from the model, so the expected messages and file counts follow the projectors that
    // have a transformation.
    int warped = 0;
    for (const ProjectorData& record : model().projectors)
        warped += model().getTransformationProjToImg(record.num) ? 1 : 0;
    const struct
    {
        const char* name;
        QAction* entry;
        std::deque<QString> answers;
        QString message;
        int files; // in the output folder afterwards
    } cases[] = {
        { "cancelled picture", child<QAction>("actionCutImage"), {},
            QStringLiteral("Cut Image: no picture; nothing was written."), 0 },
        { "cancelled folder", child<QAction>("actionWarpImage"), { file },
            QStringLiteral("Warp Image: no folder chosen; nothing was written."), 0 },
        { "warped", child<QAction>("actionWarpImage"), { file, output },
            QStringLiteral("Warp Image: %1 pictures written to %2.").arg(warped).arg(out), warped },
        { "cut", child<QAction>("actionCutImage"), { file, output },
            QStringLiteral("Cut Image: 3 pictures written to %1.").arg(out), warped + 3 },
    };
    std::vector<QString> starts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PromptAnswers prompts;
        ChooserQueue choosers(c.answers);
        c.entry->trigger();
        for (const UserPrompt::FileRequest& request : choosers.requests)
            starts.push_back(request.folder);
        EXPECT_EQ(window->statusBar()->currentMessage(), c.message);
        EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), c.files);
        EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.join(QLatin1Char('\n')).toStdString();
    }
    const QString project = model().projectFolder;
    // One remembered folder serves both tools and both kinds of chooser. The first cancel leaves
    // the project folder in place, the picture then moves it to parent, and the cancelled folder
    // question changes nothing. The third case ends in output, where the fourth begins, until its
    // picture leads back to parent.
    EXPECT_EQ(starts, (std::vector<QString> { project, project, parent, parent, parent, output, parent }));
    expectProjectUntouched();
}

// A picture that does not load would become black files over the folder's: the tool names it and ends.
TEST_F(PloverImageTools, UnreadableInputWarnsAndWritesNothing)
{
    const QString broken = QDir(parent).filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(writeBytes(broken, QByteArray("not a picture")));
    for (QAction* entry :
        { child<QAction>("actionWarpImage"), child<QAction>("actionCutImage"), inverseEntry() }) {
        PromptAnswers prompts;
        // The folder and the numbers have answers ready although they should not be asked for, so
        // a tool that went on after the failed load would be caught by the counts.
        ChooserQueue choosers({ broken, output });
        NumberQueue numbers({ 0.0, 0.0, 0.0 });
        entry->trigger();
        EXPECT_EQ(choosers.requests.size(), 1u) << "no folder asked";
        EXPECT_TRUE(numbers.requests.empty());
        // Asserted before the first message is read, because indexing an empty list would crash
        // the test.
        ASSERT_EQ(prompts.asked.size(), 1) << entry->text().toStdString();
        EXPECT_TRUE(prompts.asked[0].contains(QDir::toNativeSeparators(broken)))
            << prompts.asked[0].toStdString();
        EXPECT_TRUE(written().isEmpty());
    }
    expectProjectUntouched();
}

// A file that cannot be written is named in one warning; the others are still written.
TEST_F(PloverImageTools, FilesNotWrittenAreNamedInOneWarning)
{
    const QImage source = picture(50, 36);
    const QString file = writePicture(QStringLiteral("in.png"), source);
    const int first = model().projectors[0].num;
    const int second = model().projectors[1].num;
    const QString blockedWarp = QDir(output).filePath(QStringLiteral("warped_%1.png").arg(first));
    const QString blockedCut = QDir(output).filePath(QStringLiteral("cut_%1.png").arg(second));
    const QString blockedInverse = QDir(output).filePath(QStringLiteral("in_warpedInv_%1.png").arg(first));
    int warped = 0;
    for (const ProjectorData& record : model().projectors)
        warped += model().getTransformationProjToImg(record.num) ? 1 : 0;
    // A folder carrying the name of the target file keeps that file from being written, while its
    // neighbours in the same output folder can still be.
    for (const QString& blocked : { blockedWarp, blockedCut, blockedInverse })
        ASSERT_TRUE(QDir().mkpath(blocked));
    const struct
    {
        QAction* entry;
        QString blocked;
        int files; // written beside the blocked one
    } cases[] = { { child<QAction>("actionWarpImage"), blockedWarp, warped - 1 },
        { child<QAction>("actionCutImage"), blockedCut, 2 }, { inverseEntry(), blockedInverse, 0 } };
    int files = 0;
    for (const auto& c : cases) {
        PromptAnswers prompts;
        ChooserQueue choosers({ file, output });
        // The zeros choose the first projector without padding, which is the one blockedInverse is
        // named for.
        NumberQueue numbers({ 0.0, 0.0, 0.0 });
        c.entry->trigger();
        ASSERT_EQ(prompts.asked.size(), 1) << c.entry->text().toStdString();
        EXPECT_TRUE(prompts.asked[0].contains(QDir::toNativeSeparators(c.blocked)))
            << prompts.asked[0].toStdString();
        // Files from earlier cases remain, so the expectation is a running total: with two warped
        // projectors it goes 1, 3, 3. The blocking folders are left out because the listing asks
        // for files alone.
        files += c.files;
        EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), files) << c.entry->text().toStdString();
    }
    expectProjectUntouched();
}
