/*
 * Drives the main window's export menu, its image preview and its clipping editor through the
 * widgets a user would touch, and checks the result in dialogs, status bar, files and project
 * model. Each test first opens a hall with a given number of projectors, optionally letting a
 * callback alter the project before the window has it. Modal dialogs are handled by a callback
 * that reads or clicks and then closes them, passed together with the action that opens the
 * dialog. The clipping tests compare the editor's scene and outputs with the objects held by the
 * window's own project, so they check identity and not just equal content.
 */
#include "PloverHall.h"
#include "PloverWindowFixture.h"

#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/clipping/widgets/ClippingView.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A second screen with its blend record; projector i mapped to mappingOf[i].
std::function<void(SorelProjectKestrel&)> mappedAt(std::vector<int> mappingOf)
{
    // The list is captured by value because the callable runs after this function has returned.
    // With { 0, 1, 0 } the second projector goes to mapping 1 and the other two to mapping 0. The
    // project needs at least as many projectors as the list has entries, since the index is not
    // checked.
    return [mappingOf](SorelProjectKestrel& p) {
        p.mappings.push_back(new Mapping(&p));
        p.shadingInfos.push_back(new ShadingInfo(&p));
        for (size_t i = 0; i < mappingOf.size(); ++i)
            p.getProjectorInfo(p.projectors[i].num)->setMappingIndex(mappingOf[i]);
    };
}

// The result points at the catalogue's own row and not at a copy, so it relies on the catalogue
// outliving this call. An id without a row gives null, which the caller asserts against before
// reading fields.
const ExporterFactory::CatalogueEntry* rowOf(const QString& id)
{
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue())
        if (id == QLatin1String(row.identifier))
            return &row;
    return nullptr;
}

// The export dialog's source field, read and then cancelled; null text when no export dialog came.
QString previewSource(MainwindowPlover& window)
{
    QString source;
    // The handler rejects the dialog whether or not the field was found, so a missing field is
    // reported as a failure without leaving the dialog open.
    const bool shown = withModalDialog([&] { window.showPreview(); },
        [&](QDialog& dialog) {
            if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("le_sourceImage")))
                source = field->text();
            else
                ADD_FAILURE() << "no source field";
            dialog.reject();
        },
        editorclicks::isExportDialog);
    // QString compares a null and an empty text as equal, so a caller expecting an empty source
    // could not tell that no dialog came. This check reports that case.
    EXPECT_TRUE(shown) << "no export dialog";
    return source;
}

} // namespace

class PloverExports : public PloverHallTest
{
protected:
    SorelProject2d& model() { return window->project; }
    ClippingEditorGlobalWindow& clipping() { return *window->clippingWindow; }

    // The outputs of the projectors' channels, in record order.
    std::vector<std::shared_ptr<RemoteProjector>> channelOutputs(const std::vector<int>& numbers)
    {
        // The outer loop runs over the numbers, so the result follows the order of the argument
        // and not that of the channels. A number without a channel adds nothing, which shows up as
        // a shorter list in the comparison.
        std::vector<std::shared_ptr<RemoteProjector>> result;
        for (int number : numbers)
            for (HvlChannel* channel : model().channels)
                if (channel->number == number)
                    result.push_back(channel->getRemoteProjector());
        return result;
    }
};

TEST_F(PloverExports, ExportMenuListsWhatTheFactoryOffersTheTwoDimensionalMode)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    // An independent factory in the mode the window asks for.
    ExporterFactory factory(nullptr, nullptr, 1, 1);
    const QStringList categories = factory.availableCategories(false);
    ASSERT_FALSE(categories.isEmpty());
    // The count must be strictly smaller, or the comparison with the menu below could not tell a
    // filtered list from the full one.
    ASSERT_LT(categories.size(), factory.availableCategories(true).size());

    const QList<QAction*> entries = child<QMenu>("menuExport")->actions();
    // Sizes are asserted before the loops because the entries are then paired with the categories
    // by index.
    ASSERT_EQ(entries.size(), categories.size());
    int enabled = 0;
    for (int c = 0; c < categories.size(); ++c) {
        QMenu* submenu = entries[c]->menu();
        ASSERT_TRUE(submenu) << c;
        EXPECT_EQ(submenu->title(), categories[c]);
        const QStringList ids = factory.availableExporters(categories[c]);
        const QList<QAction*> actions = submenu->actions();
        ASSERT_EQ(actions.size(), ids.size()) << categories[c].toStdString();
        for (int i = 0; i < ids.size(); ++i) {
            const ExporterFactory::CatalogueEntry* row = rowOf(ids[i]);
            ASSERT_TRUE(row);
            // Tests the lowest bit of the mask: a mask of 3 gives 3 & 1 = 1 and passes, a mask of
            // 2 gives 0 and fails.
            EXPECT_NE(row->modeMask & 1, 0) << row->identifier;
            EXPECT_EQ(actions[i]->text(), QString::fromUtf8(row->displayName));
            // An exporter without a create function still has its entry in the menu, but greyed
            // out. The final count makes sure that this comparison has met at least one enabled
            // entry.
            EXPECT_EQ(actions[i]->isEnabled(), row->create != nullptr) << row->identifier;
            enabled += actions[i]->isEnabled() ? 1 : 0;
        }
    }
    EXPECT_GT(enabled, 0);
}

TEST_F(PloverExports, AnExportEntryOpensItsExportersDialog)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    QAction* preview = nullptr;
    for (QAction* category : child<QMenu>("menuExport")->actions())
        for (QAction* entry : category->menu()->actions())
            if (entry->text() == QStringLiteral("Preview") && entry->isEnabled())
                preview = entry;
    ASSERT_TRUE(preview);
    // The source field may rightly be empty, so an empty start value would prove nothing. Any text
    // read from the field, even an empty one, replaces this marker and shows that the handler
    // reached the field.
    QString source = QStringLiteral("untouched");
    const bool shown = withModalDialog([&] { preview->trigger(); },
        [&](QDialog& dialog) {
            if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("le_sourceImage")))
                source = field->text();
            dialog.reject();
        },
        editorclicks::isExportDialog);
    EXPECT_TRUE(shown);
    EXPECT_NE(source, QStringLiteral("untouched"));
}

namespace {

// Disabled entries are passed over, so null means either that no entry has the name or that it
// cannot be triggered.
QAction* exportEntry(MainwindowPlover& window, const QString& name)
{
    for (QAction* category : formChild<QMenu>(window, "menuExport")->actions())
        for (QAction* entry : category->menu()->actions())
            if (entry->text() == name && entry->isEnabled())
                return entry;
    return nullptr;
}

} // namespace

// The exporters tell only the log; the status bar says where an export went or why it did not.
TEST_F(PloverExports, TheStatusBarSaysWhereAnExportWentOrWhyNot)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    QAction* generic = exportEntry(*window, QStringLiteral("Generic"));
    ASSERT_TRUE(generic);
    const QString written = QDir(folder).filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(written));
    // A plain file takes this path, so nothing can be created beneath it and the export has to
    // fail when it writes.
    const QString blocked = QDir(folder).filePath(QStringLiteral("a file"));
    {
        // The inner block closes the file before an export is pointed at it.
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct
    {
        const char* name;
        QString folder; // chosen with the editor's folder button
        QDialogButtonBox::StandardButton button;
        QString message; // the status bar's, from its start
    } cases[] = {
        { "written", written, QDialogButtonBox::Ok,
            QStringLiteral("Export Generic finished: written to %1.")
                .arg(QDir::toNativeSeparators(written)) },
        { "not writable", blocked, QDialogButtonBox::Ok,
            QStringLiteral("Export Generic failed: Could not write ") },
        { "cancelled", written, QDialogButtonBox::Cancel,
            QStringLiteral("Export Generic cancelled; nothing was exported.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the folder before each case keeps the files of the "written" case from being
        // counted in the later ones. The removal takes the folder itself too, hence the new
        // mkpath.
        QDir(written).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(written));
        // Clearing first means that the text read after the dialog comes from this run and not
        // from the case before.
        window->statusBar()->clearMessage();
        MessageCatcher quiet;
        ChooserAnswers chooser;
        chooser.answer = c.folder;
        const bool shown = withModalDialog([&] { generic->trigger(); },
            [&](QDialog& dialog) {
                // The folder is chosen in the cancelled case as well, so that case shows that
                // Cancel drops an export that already had a usable target.
                if (auto* button = dialog.findChild<QPushButton*>(QStringLiteral("pb_export")))
                    QTest::mouseClick(button, Qt::LeftButton);
                else
                    ADD_FAILURE() << "no folder button";
                dialog.findChild<QDialogButtonBox*>()->button(c.button)->click();
            },
            editorclicks::isExportDialog);
        ASSERT_TRUE(shown);
        const QString message = window->statusBar()->currentMessage();
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        const bool filesWritten = !QDir(written).entryList(QDir::Files).isEmpty();
        // Files are expected in the first case alone: the second has another folder, the third
        // another button.
        EXPECT_EQ(filesWritten, c.folder == written && c.button == QDialogButtonBox::Ok);
    }
}

TEST_F(PloverExports, PreviewImageWithoutAPictureSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    ASSERT_TRUE(model().fnmImage.isEmpty());
    MessageCatcher quiet;
    QAction* preview = nullptr;
    for (QAction* action : child<QMenu>("menuPreview")->actions())
        if (action->text() == QStringLiteral("Preview Image"))
            preview = action;
    ASSERT_TRUE(preview);
    const bool shown = withModalDialog([&] { preview->trigger(); },
        [&](QDialog& dialog) {
            // Confirms instead of cancelling, so the preview really runs without a picture and has
            // to report it.
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        },
        editorclicks::isExportDialog);
    ASSERT_TRUE(shown);
    EXPECT_EQ(window->statusBar()->currentMessage(),
        QStringLiteral("Preview Image: the project has no reference image; no output changed."));
}

TEST_F(PloverExports, AnUnknownIdOpensNothing)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    MessageCatcher messages;
    // No dialog filter is given here, unlike in the other tests, so a dialog of another kind would
    // count as well. The handler rejects it so that the test can go on and fail.
    EXPECT_FALSE(withModalDialog([&] { window->openExporter(QStringLiteral("NoSuchExporter")); },
        [](QDialog& dialog) { dialog.reject(); }));
    EXPECT_FALSE(model().isModified());
}

TEST_F(PloverExports, PreviewImageWithoutReferenceImageHasAnEmptySource)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    ASSERT_TRUE(model().fnmImage.isEmpty());
    EXPECT_EQ(previewSource(*window), QString());
}

TEST_F(PloverExports, PreviewImageTakesTheReferenceImageInTheProjectFolder)
{
    ASSERT_NO_FATAL_FAILURE(
        openHall(1, [](SorelProjectKestrel& p) { p.fnmImage = QStringLiteral("ref.png"); }));
    // The project stores the bare name, while the dialog has to show it joined to the project
    // folder.
    EXPECT_EQ(previewSource(*window), QDir(folder).filePath(QStringLiteral("ref.png")));
}

TEST_F(PloverExports, AnUnusedMappingGivesNoOutputsAndATransparentOverlay)
{
    // Both projectors are on mapping 0, which leaves the added mapping 1 without any.
    ASSERT_NO_FATAL_FAILURE(openHall(2, mappedAt({ 0, 0 })));
    child<QComboBox>("cb_mappings")->setCurrentIndex(1);

    window->showClippingEditor();

    EXPECT_TRUE(clipping().isVisible());
    EXPECT_TRUE(clipping().projectorList().empty());
    EXPECT_EQ(clipping().clippingScene(), &model().shadingInfos[1]->clipData);
    // ARGB32 gives each pixel its own alpha with colours that are not premultiplied, so qAlpha and
    // the colour functions can be used directly.
    const QImage overlay = clipping().view()->referenceImage.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(overlay.size(), QSize(1024, 1024));
    EXPECT_FLOAT_EQ(clipping().view()->referenceOpacity, 0.5f);
    // Both loop conditions include the flag, so the scan stops at the first pixel that is not
    // fully transparent.
    bool transparent = true;
    for (int y = 0; y < overlay.height() && transparent; ++y)
        for (int x = 0; x < overlay.width() && transparent; ++x)
            transparent = qAlpha(overlay.pixel(x, y)) == 0;
    EXPECT_TRUE(transparent);
    clipping().close();
}

TEST_F(PloverExports, ShowingTheClippingWindowTwiceKeepsOneOutputPerProjector)
{
    ASSERT_NO_FATAL_FAILURE(openHall(3, mappedAt({ 0, 1, 0 })));
    const std::vector<int> numbers { model().projectors[0].num, model().projectors[2].num };

    window->showClippingEditor();
    // If the second call added to the list instead of refilling it, there would be four outputs
    // here and not two. The shared pointers are compared by address, so they must also be the
    // channels' own outputs.
    window->showClippingEditor();

    EXPECT_EQ(clipping().projectorList(), channelOutputs(numbers));
    EXPECT_EQ(clipping().clippingScene(), &model().shadingInfos[0]->clipData);
    // The region's grids in the scene's grey (Qt::gray) over a transparent rest: every fully covered
    // pixel is that grey, up to the rounding of lines blended over each other.
    const QImage overlay = clipping().view()->referenceImage.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(overlay.size(), QSize(1024, 1024));
    const QRgb grey = QColor(Qt::gray).rgb();
    int drawn = 0;
    int opaque = 0;
    int otherColour = 0;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x) {
            const QRgb pixel = overlay.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            ++drawn;
            if (qAlpha(pixel) == 255) {
                ++opaque;
                const int off = std::max({ std::abs(qRed(pixel) - qRed(grey)),
                    std::abs(qGreen(pixel) - qGreen(grey)), std::abs(qBlue(pixel) - qBlue(grey)) });
                // The largest of the three channel differences decides. Qt::gray is (160, 160,
                // 164), so (161, 160, 162) is off by 2 and accepted, while a difference of 3 is
                // counted.
                otherColour += off > 2 ? 1 : 0;
            }
        }
    // Without an opaque pixel the colour check would pass on an empty picture. The upper bound of
    // half the area, 524288 pixels, tells thin grid lines from a filled region.
    EXPECT_GT(opaque, 0);
    EXPECT_LT(drawn, overlay.width() * overlay.height() / 2);
    EXPECT_EQ(otherColour, 0);
    clipping().close();
}

TEST_F(PloverExports, TheClippingWindowsChoosersStartInTheProjectFolder)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1, mappedAt({ 0 })));
    window->showClippingEditor();
    FileChooserAnswers chooser { QString() };

    clipping().open();
    clipping().loadReferenceImage();

    ASSERT_EQ(chooser.requests.size(), 2u);
    for (const UserPrompt::FileRequest& request : chooser.requests)
        EXPECT_EQ(QDir(request.folder).canonicalPath(), QDir(folder).canonicalPath());
    clipping().close();
}

TEST_F(PloverExports, AfterChoosingAnotherMappingTheClippingWindowEditsItsScene)
{
    ASSERT_NO_FATAL_FAILURE(openHall(3, mappedAt({ 0, 1, 1 })));
    window->showClippingEditor();
    // Pins the starting scene, so the later check shows a real change from mapping 0 to mapping 1.
    ASSERT_EQ(clipping().clippingScene(), &model().shadingInfos[0]->clipData);

    child<QComboBox>("cb_mappings")->setCurrentIndex(1);
    window->showClippingEditor();

    EXPECT_EQ(clipping().clippingScene(), &model().shadingInfos[1]->clipData);
    EXPECT_EQ(
        clipping().projectorList(), channelOutputs({ model().projectors[1].num, model().projectors[2].num }));
    clipping().close();
}
