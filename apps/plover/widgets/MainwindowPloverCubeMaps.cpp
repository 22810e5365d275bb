#include "MainwindowPlover.h"

#include "apps/plover/CubeMaps.h"
#include "apps/plover/widgets/TransformDialog.h"
#include "core/geometry/MappingData.h"
#include "core/project/AtomicFile.h"
#include "core/project/UserPrompt.h"
#include "ui/view3d/widgets/LongWork.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// The rim of a cut piece lies 45 degrees below the horizon, in radians.
constexpr double kCutRimElevation = -0.7853981633974483;

// The faces named in the dialog, front, right, back, left, top, bottom; an empty name is a missing face.
struct CubeFaces
{
    std::array<QImage, 6> images;
    // Names given whose pictures did not load: such a face would silently turn white.
    QStringList unreadable;

    bool allMissing() const
    {
        for (const QImage& image : images)
            if (!image.isNull())
                return false;
        return true;
    }
};

CubeFaces loadFaces(const TransformDialog& dialog)
{
    const std::array<QString, 6> names = dialog.faceNames();
    CubeFaces faces;
    for (int k = 0; k < 6; ++k) {
        const QString& name = names[k];
        if (name.isEmpty())
            continue;
        faces.images[k] = QImageReader(name).read();
        if (faces.images[k].isNull())
            faces.unreadable << name;
    }
    return faces;
}

// The window's question for the faces: false (the user told, nothing to do) when a named face did not load
// or no face at all is given.
bool checkFaces(const CubeFaces& faces, const QString& tool, QWidget* parent)
{
    if (!faces.unreadable.isEmpty()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tool,
            MainwindowPlover::tr("These pictures could not be read:\n%1\nNothing was written.")
                .arg(faces.unreadable.join(QLatin1Char('\n'))),
            UserPrompt::Ok, UserPrompt::Ok, parent);
        return false;
    }
    if (faces.allMissing()) {
        UserPrompt::ask(UserPrompt::Icon::Critical, MainwindowPlover::tr("Incomplete Settings"),
            MainwindowPlover::tr("No source file selected!"), UserPrompt::Ok, UserPrompt::Ok, parent);
        return false;
    }
    return true;
}

// The worker's view of the operator's wait: its figures shown, its Cancel obeyed.
Blending::CubeMapRun followed(longwork::Progress& progress, std::size_t offset = 0, std::size_t total = 0)
{
    Blending::CubeMapRun run;
    run.progress = [&progress, offset, total](std::size_t done, std::size_t rows) {
        progress.report(offset + done, total ? total : rows);
    };
    run.cancelled = [&progress] { return progress.cancelled(); };
    return run;
}

// The picture in the file format `format`; empty when it cannot be encoded.
QByteArray encoded(const QImage& picture, const QByteArray& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture))
        return QByteArray();
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    return !bytes.isEmpty() && AtomicFile::write(path, [&bytes](QIODevice& device) {
        return device.write(bytes) == bytes.size();
    });
}

// The format the file's extension names, as QImage::save picks it; empty when no writer knows it.
QByteArray formatOf(const QString& path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    return QImageWriter::supportedImageFormats().contains(suffix) ? suffix : QByteArray();
}

void reportNotWritten(const QString& tool, const QStringList& files, QWidget* parent)
{
    if (files.isEmpty())
        return;
    UserPrompt::ask(UserPrompt::Icon::Warning, tool,
        MainwindowPlover::tr("These files were not written:\n%1").arg(files.join(QLatin1Char('\n'))),
        UserPrompt::Ok, UserPrompt::Ok, parent);
}

QString tooLarge(int width, int height)
{
    return MainwindowPlover::tr("a picture of %1 x %2 pixels is too large to be made").arg(width).arg(height);
}

} // namespace

void MainwindowPlover::transformImage()
{
    const QString tool = tr("Transform Image");
    TransformDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CubeFaces faces = loadFaces(dialog);
    if (!checkFaces(faces, tool, this))
        return;
    const QString target = dialog.targetName();
    if (target.isEmpty()) {
        UserPrompt::ask(UserPrompt::Icon::Critical, tr("Incomplete Settings"), tr("No target file selected!"),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    // Known before the long work, so that a name no writer takes costs no picture.
    const QByteArray format = formatOf(target);
    if (format.isEmpty()) {
        reportNotWritten(tool, { target }, this);
        return;
    }
    const int width = dialog.targetWidth();
    const int height = dialog.targetHeight();

    struct Result
    {
        bool made = false;
        QByteArray bytes;
    };
    // The worker owns copies: after Cancel it may run on past this call.
    const std::optional<Result> result
        = longwork::run<Result>(this, tool, tr("Transforming the cube faces ..."),
            [faces = faces.images, width, height, format](longwork::Progress& progress) {
                Result out;
                const QImage picture = Blending::transformImage(0, 0, width, height, faces[0], faces[1],
                    faces[2], faces[3], faces[4], faces[5], followed(progress));
                out.made = !picture.isNull();
                if (out.made && !progress.cancelled())
                    out.bytes = encoded(picture, format);
                return out;
            });
    // Cancelled: nothing is written.
    if (!result)
        return;
    if (!result->made) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tool,
            tr("The target is too large: %1.\nNothing was written.").arg(tooLarge(width, height)),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    if (!writeFile(target, result->bytes))
        reportNotWritten(tool, { target }, this);
}

void MainwindowPlover::cutCubeMap()
{
    const QString tool = tr("Cut Cube Map");
    TransformDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CubeFaces faces = loadFaces(dialog);
    if (!checkFaces(faces, tool, this))
        return;
    const QString folder = UserPrompt::chooseFile(UserPrompt::FileMode::Folder, QString(), chooserFolder());
    if (folder.isEmpty())
        return;
    rememberChooserFolder(folder, true);

    // The rectangles are read here, on the GUI thread, which builds the warps; the worker gets numbers.
    struct Piece
    {
        QString path;
        double x = 0, y = 0, rotation = 0, extentX = 0, extentY = 0;
        int width = 0, height = 0;
        bool made = false;
        QByteArray bytes;
    };
    std::vector<Piece> pieces;
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors)) {
        const MappingData data = project.getMappingData(record.num);
        Piece piece;
        piece.path = QDir(folder).filePath(QStringLiteral("cut_%1.png").arg(record.num));
        piece.x = data.centreX;
        piece.y = data.centreY;
        piece.rotation = data.angle;
        piece.extentX = data.width;
        piece.extentY = data.height;
        piece.width = record.res_x;
        piece.height = record.res_y;
        pieces.push_back(piece);
    }

    const std::optional<std::vector<Piece>> result = longwork::run<std::vector<Piece>>(this, tool,
        tr("Cutting the cube map ..."), [faces = faces.images, pieces](longwork::Progress& progress) mutable {
            std::size_t total = 0;
            for (const Piece& piece : pieces)
                total += std::size_t(std::max(piece.height, 0));
            std::size_t offset = 0;
            for (Piece& piece : pieces) {
                if (progress.cancelled())
                    break;
                const QImage picture = Blending::cutCubePolar(faces[0], faces[1], faces[2], faces[3],
                    faces[4], faces[5], piece.x, piece.y, piece.rotation, piece.extentX, piece.extentY,
                    kCutRimElevation, piece.width, piece.height, 1, followed(progress, offset, total));
                offset += std::size_t(std::max(piece.height, 0));
                piece.made = !picture.isNull();
                if (piece.made && !progress.cancelled())
                    piece.bytes = encoded(picture, "png");
            }
            return pieces;
        });
    // Cancelled: nothing is written.
    if (!result)
        return;
    QStringList notWritten;
    for (const Piece& piece : *result) {
        if (!piece.made && (piece.width < 1 || piece.height < 1))
            notWritten << tr("%1 (the projector has no pixels)").arg(piece.path);
        else if (!piece.made)
            notWritten << QStringLiteral("%1 (%2)").arg(piece.path, tooLarge(piece.width, piece.height));
        else if (!writeFile(piece.path, piece.bytes))
            notWritten << piece.path;
    }
    reportNotWritten(tool, notWritten, this);
}
