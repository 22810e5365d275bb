/*
 * Runs the three picture tools: cutting a picture, warping it, and warping it inversely for one
 * projector. Each asks for a picture, then a folder, and writes only after every question is
 * answered; cancelling any of them ends the tool with nothing written. The choosers share a
 * remembered folder, so each one opens where the previous one ended as long as the project folder
 * stays the same. Cutting and warping report to the status bar and list unwritten files in a
 * warning, while the inverse tool speaks up only on failure.
 */
#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/blending/ImageWarp.h"
#include "core/project/ShadingInfo.h"
#include "core/project/UserPrompt.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStatusBar>

#include <algorithm>
#include <optional>

namespace {

const char* const kImageFilter = "Image Files (*.png *.jpg *.bmp *.tif)";

constexpr int kToolMessageMs = 10000;

// The picture the user picks; none when the chooser is cancelled or the file does not load. A file
// that does not load is named in a warning: going on with an empty picture would write black files
// over the folder's.
std::optional<QImage> choosePicture(
    QWidget* parent, const QString& tool, const QString& start, QString* chosen = nullptr)
{
    const QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, QObject::tr("Open Image"), start, QObject::tr(kImageFilter));
    if (file.isEmpty())
        return std::nullopt;
    QImage picture;
    // QImage::load() decides by the content as well as the name, so a file that passes the filter
    // can still fail here.
    if (!picture.load(file) || picture.isNull()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tool,
            QObject::tr("Could not read the image %1. Nothing was written.")
                .arg(QDir::toNativeSeparators(file)),
            UserPrompt::Ok, UserPrompt::Ok, parent);
        return std::nullopt;
    }
    // Written only on success: after an empty result the caller's string is unchanged and must not
    // be used as a path.
    if (chosen)
        *chosen = file;
    return picture;
}

// An empty result means that no folder was chosen; callers must stop there, since an empty path
// would otherwise stand for the working directory.
QString chooseFolder(const QString& start)
{
    return UserPrompt::chooseFile(UserPrompt::FileMode::Folder, QString(), start);
}

// One warning for every file a tool could not write.
void reportNotWritten(QWidget* parent, const QString& tool, const QStringList& paths)
{
    // Callers pass their list of failures unchecked; an empty one must not open a warning.
    if (paths.isEmpty())
        return;
    QStringList names;
    for (const QString& path : paths)
        names.append(QDir::toNativeSeparators(path));
    UserPrompt::ask(UserPrompt::Icon::Warning, tool,
        QObject::tr("These files could not be written:\n%1").arg(names.join(QLatin1Char('\n'))),
        UserPrompt::Ok, UserPrompt::Ok, parent);
}

// Asks for a whole number from 0 to maximum, starting at 0. An empty result means cancelled, which
// callers must keep apart from the valid answer 0.
std::optional<int> askInteger(QWidget* parent, const QString& label, int maximum)
{
    UserPrompt::NumberRequest request;
    request.kind = UserPrompt::NumberRequest::Kind::Integer;
    request.title = QObject::tr("Warp Inverse");
    request.label = label;
    request.value = 0;
    request.minimum = 0;
    request.maximum = maximum;
    request.step = 1;
    request.parent = parent;
    const std::optional<double> answer = UserPrompt::askNumber(request);
    if (!answer)
        return std::nullopt;
    // The prompt answers in double for every kind of number; with the Integer kind and a step of 1
    // the cast is only a change of type.
    return int(*answer);
}

} // namespace

// The remembered folder counts only if it was stored under the present project folder and still
// exists on disk. Otherwise the chooser opens in the project folder, so switching projects does
// not lead back into the old one's pictures.
QString MainwindowPlover::chooserFolder() const
{
    if (!lastChooserFolder.isEmpty() && lastChooserProject == project.projectFolder
        && QFileInfo(lastChooserFolder).isDir())
        return lastChooserFolder;
    return project.projectFolder;
}

void MainwindowPlover::rememberChooserFolder(const QString& chosen, bool isFolder)
{
    if (chosen.isEmpty())
        return;
    // For a file its directory is kept: picking /a/pics/wall.png remembers /a/pics. A folder is
    // kept as it is, since absolutePath() would give its parent.
    lastChooserFolder = isFolder ? chosen : QFileInfo(chosen).absolutePath();
    lastChooserProject = project.projectFolder;
}

void MainwindowPlover::reportToolResult(
    const QString& tool, const QString& folder, const QStringList& written, const QStringList& failed)
{
    const QString where = QDir::toNativeSeparators(folder);
    QString message;
    // Both lists empty means that no file was even tried, which is a different message from a
    // failure. With 3 written and 1 failed, the last branch reads 3 of 4 pictures written, 1 could
    // not be written.
    if (written.isEmpty() && failed.isEmpty())
        message = tr("%1: no projector has a warp yet; nothing was written to %2.").arg(tool, where);
    else if (failed.isEmpty())
        message = (written.size() == 1
                ? tr("%1: 1 picture written to %2.").arg(tool, where)
                : tr("%1: %2 pictures written to %3.").arg(tool).arg(written.size()).arg(where));
    else
        message = tr("%1: %2 of %3 pictures written to %4; %5 could not be written.")
                      .arg(tool)
                      .arg(written.size())
                      .arg(written.size() + failed.size())
                      .arg(where)
                      .arg(failed.size());
    statusBar()->showMessage(message, kToolMessageMs);
}

void MainwindowPlover::cutImage()
{
    const QString tool = tr("Cut Image");
    QString file;
    std::optional<QImage> picture = choosePicture(this, tool, chooserFolder(), &file);
    if (!picture) {
        statusBar()->showMessage(tr("%1: no picture; nothing was written.").arg(tool), kToolMessageMs);
        return;
    }
    // Stored before the folder is asked for, so that the next chooser opens beside the picture
    // just picked.
    rememberChooserFolder(file, false);
    const QString folder = chooseFolder(chooserFolder());
    if (folder.isEmpty()) {
        statusBar()->showMessage(tr("%1: no folder chosen; nothing was written.").arg(tool), kToolMessageMs);
        return;
    }
    // Replaces the picture's folder as the remembered one, so the next tool starts in this output
    // folder.
    rememberChooserFolder(folder, true);
    QStringList written;
    // The project returns the paths it could not write and fills written with the others; the two
    // lists together feed the totals in the report.
    const QStringList failed = project.cutImage(*picture, folder, &written);
    reportToolResult(tool, folder, written, failed);
    reportNotWritten(this, tool, failed);
}

// Follows the same steps as cutImage(); only the project call differs, which here also takes a
// pattern for the file names.
void MainwindowPlover::warpImage()
{
    const QString tool = tr("Warp Image");
    QString file;
    std::optional<QImage> picture = choosePicture(this, tool, chooserFolder(), &file);
    if (!picture) {
        statusBar()->showMessage(tr("%1: no picture; nothing was written.").arg(tool), kToolMessageMs);
        return;
    }
    rememberChooserFolder(file, false);
    const QString folder = chooseFolder(chooserFolder());
    if (folder.isEmpty()) {
        statusBar()->showMessage(tr("%1: no folder chosen; nothing was written.").arg(tool), kToolMessageMs);
        return;
    }
    rememberChooserFolder(folder, true);
    QStringList written;
    const QStringList failed = project.warpImage(*picture, folder, QStringLiteral("warped_%1.png"), &written);
    reportToolResult(tool, folder, written, failed);
    reportNotWritten(this, tool, failed);
}

// Works on one projector, chosen by its position in the project's list, and writes a single file.
// Each cancelled question returns without a message.
void MainwindowPlover::warpImageInverse()
{
    QString file;
    const std::optional<QImage> picture = choosePicture(this, tr("Warp Inverse"), chooserFolder(), &file);
    if (!picture)
        return;
    rememberChooserFolder(file, false);
    const QString folder = chooseFolder(chooserFolder());
    if (folder.isEmpty())
        return;
    rememberChooserFolder(folder, true);
    // Positions count from 0: three projectors allow 0 to 2. With no projectors the maximum would
    // be -1, so it is raised to 0 and the check after the questions rejects the answer.
    const std::optional<int> position
        = askInteger(this, tr("Projector Idx:"), std::max(0, int(project.projectors.size()) - 1));
    if (!position)
        return;
    // Half of (size - 1): an even size padded by half of it would leave a region of width 0.
    const std::optional<int> paddingX = askInteger(this, tr("PaddingX:"), (picture->width() - 1) / 2);
    if (!paddingX)
        return;
    // Height 1080 allows at most 1079 / 2 = 539, which leaves 1080 - 1078 = 2 rows; height 1081
    // allows 540 and leaves 1.
    const std::optional<int> paddingY = askInteger(this, tr("PaddingY:"), (picture->height() - 1) / 2);
    if (!paddingY)
        return;
    if (*position < 0 || *position >= int(project.projectors.size()) || project.shadingInfos.empty())
        return;
    // From here on the projector's own number counts, not its position: it selects the warp and
    // ends up in the file name.
    const int number = project.projectors[size_t(*position)].num;
    const math::Interpolation* warp = project.getTransformationImgToProj(number);
    if (!warp)
        return;
    const ShadingInfo* region = project.shadingInfos.front();
    // The padding comes off both sides: a picture 1920 wide with PaddingX 100 gives a region 1720
    // wide.
    const QImage result
        = Blending::warpImageRegion(warp, *picture, *paddingX, *paddingY, picture->width() - 2 * *paddingX,
            picture->height() - 2 * *paddingY, region->sourceWidth, region->sourceHeight, 2, 1);
    // For wall.png and projector 3 this gives wall_warpedInv_3.png. The number is filled into the
    // suffix alone, so a %1 in the picture's own name is left as it is.
    const QString path
        = QDir(folder).filePath(QFileInfo(file).baseName() + QStringLiteral("_warpedInv_%1.png").arg(number));
    // An empty result is not saved at all and is reported under the path it would have had, just
    // like a failed save.
    if (result.isNull() || !result.save(path))
        reportNotWritten(this, tr("Warp Inverse"), { path });
}
