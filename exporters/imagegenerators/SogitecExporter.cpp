/*
 * Samples, for each projector, the function from camera space to the projector on a square grid
 * and writes the points it yields as pixel coordinates into a semicolon-separated text file,
 * followed on request by a blend image. run takes the projectors one after the other: the grid
 * goes through writeNLTGridCSV, then writeBlendImage has its turn even when the grid failed.
 * Failures collect in one flag that becomes the result; once the loop has started, only the user's
 * answer after a failed blend image ends it early.
 */
#include "exporters/imagegenerators/SogitecExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/imagegenerators/widgets/SogitecEditor.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace {

using amath::Avec2;

const char* const kOpenFailure = "Failed to open file for writing.";

// The image generator reads a decimal comma; formatted in the C locale first, so only the point
// is swapped and a minus sign stays in front.
QByteArray commaFixed(double value)
{
    QByteArray text = ExportFile::fixed(value, 4);
    text.replace('.', ',');
    return text;
}

QByteArray semicolons(int count)
{
    return QByteArray(std::max(count, 0), ';');
}

// One NLT grid file: grid.width() x grid.height() warped points (normalised projector coordinates),
// row by row, written as pixels of the w x h target raster whose origin is (x0, y0) in the W x H
// projector raster. False, writing nothing, for a list shorter than the grid or a file that could
// not be written.
bool writeNLTGridCSV(const QString& path, const std::vector<Avec2<double>>& warped, int x0, int y0, int w,
    int h, int W, int H, QSize grid)
{
    const int N = grid.width(), M = grid.height();
    // Both sizes are tested as positive first, because a negative int cast to size_t would become
    // a huge number. Surplus points pass the test and are ignored; an empty grid skips it and
    // still gives a file with its header rows.
    if (N > 0 && M > 0 && warped.size() < size_t(N) * size_t(M)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1: %2 x %3 grid points expected, %4 given; nothing written")
                   .arg(path)
                   .arg(N)
                   .arg(M)
                   .arg(warped.size());
        return false;
    }
    // Separators for the title row and the otherwise empty row: three cells per grid column less
    // one, so 8 semicolons for N = 3.
    const QByteArray run = N < 1 ? QByteArray() : semicolons(std::max(3 * N - 1, 1));
    const QByteArray n = QByteArray::number(N), m = QByteArray::number(M);
    QByteArray out;
    out.reserve(64 + std::max(M, 0) * std::max(N, 0) * 24);
    out += "\"NLT grid: " + n + 'x' + m + " (Xs;Ys)\"" + run + "DO NOT REMOVE\n";
    out += "Xmin;0;Xmax;" + QByteArray::number(w) + ";Ymin;0;Ymax;" + QByteArray::number(h) + ";X count;" + n
        + ";Y count;" + m + semicolons(41) + '\n';
    out += run + '\n';
    // A point takes three cells, x, y and an empty one, after a leading cell for the row number,
    // so k stands above the x value. With N = 2 this row reads ;1;;;2;; and a data row
    // 1;x;y;;x;y;; in the same columns.
    for (int k = 1; k <= N; ++k)
        out += ';' + QByteArray::number(k) + ";;";
    out += '\n';
    for (int j = 1; j <= M; ++j) {
        out += QByteArray::number(j) + ';';
        for (int k = 1; k <= N; ++k) {
            // j and k count from 1, the list from 0: for N = 3, row 2, column 1 is element 3. A
            // p.x of 0.5 with W = 1920 and x0 = 192 gives 960 - 192 = 768. Points outside the
            // target raster are not clamped, so they can come out negative or beyond w.
            const Avec2<double>& p = warped[size_t(j - 1) * size_t(N) + size_t(k - 1)];
            // (W / w) (t - x0 / W) w, taken as W t - x0: the same value, also for a target raster
            // that the blanking leaves without width.
            out += commaFixed(double(W) * p.x - x0) + ';' + commaFixed(double(H) * p.y - y0) + ";;";
        }
        out += '\n';
    }
    return ExportFile::write(path, out, kOpenFailure);
}

} // namespace

SogitecExporter::SogitecExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    // Without a project the folder stays empty until setExportPath or readFromXML fills it.
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

SogitecExporter::~SogitecExporter() = default;

void SogitecExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    // The switches are stored as numbers, and anything but 0 counts as on.
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    useSubscreen = settings.getValue(QStringLiteral("useSubscreen"), 1) != 0;
}

void SogitecExporter::writeToXML(qtXmlSettings& settings)
{
    // The tag names have to match those in readFromXML; a renamed tag would load as its default.
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("blending"), blending);
    settings.setValue(QStringLiteral("useSubscreen"), useSubscreen);
}

QWidget* SogitecExporter::getControlWidget()
{
    if (mode != Mode3D)
        return refusalLabel(tr("2D mode not supported."));
    return new SogitecEditor(this, nullptr);
}

bool SogitecExporter::run(SorelProject* project_)
{
    if (mode != Mode3D)
        return false;
    if (!project_) {
        qCWarning(lcExporters) << "Sogitec export without a project";
        return false;
    }
    SorelProject& p = *project_;
    // A copy: sampling may rebuild the project's caches.
    const std::vector<ProjectorData> records = p.projectors;
    bool ok = true;
    for (const ProjectorData& record : records) {
        // Pending events run here, so a setter called from the user interface can take effect
        // between two projectors: the path and both switches are read anew in each pass.
        QCoreApplication::processEvents();
        const int W = record.res_x, H = record.res_y;
        // The grid is square with the larger mesh dimension on both sides; a 20 x 15 mesh is
        // sampled at 20 x 20 nodes.
        const int G = std::max(record.dim_x, record.dim_y);
        const QString path = ExportFile::path(exportPath, QStringLiteral("warpmapNLT_%1.csv"), record.num);
        const math::Interpolation* warp = p.getTransformationCamToProj(record.num);
        if (!warp || G < 2) {
            qCWarning(lcExporters).noquote() << QStringLiteral(
                "Projector %1 has no warp function or a warp grid of %2 x %3; %4 not written")
                                                    .arg(record.num)
                                                    .arg(record.dim_x)
                                                    .arg(record.dim_y)
                                                    .arg(path);
            ok = false;
        } else {
            // Only the warped points reach the file; where a node lies in camera space follows
            // from its row and column number.
            std::vector<Avec2<double>> positions, warped;
            WarpingGenerator::generateUVWarpingBasic(
                G, G, 0, warp, positions, warped, Avec2<double>(0, 0), Avec2<double>(1, 1));
            QCoreApplication::processEvents();
            // With the subscreen switched off the target is the full projector raster, so the
            // coordinates stay plain projector pixels.
            int x0 = 0, y0 = 0, w = W, h = H;
            if (useSubscreen) {
                const DistanceMeasureFadeout edges = readProjectorInfo(p.findProjectorInfo(record.num),
                    [](const ProjectorInfo& info) { return info.getFadeout(); });
                // Adding 0.5 before floor rounds to the nearest pixel.
                x0 = int(std::floor(edges.left * W + 0.5));
                y0 = int(std::floor(edges.top * H + 0.5));
                // The size is rounded from the difference of the edges, not taken between rounded
                // edges, so origin plus size can miss the rounded right edge by a pixel: W = 10
                // with edges 0.16 and 0.84 gives x0 = 2 and w = 7, while the right edge alone
                // rounds to 8.
                w = int(std::floor((edges.right - edges.left) * W + 0.5));
                h = int(std::floor((edges.bottom - edges.top) * H + 0.5));
            }
            if (!writeNLTGridCSV(path, warped, x0, y0, w, h, W, H, QSize(G, G)))
                ok = ExportFile::notWritten(path);
        }
        // This stands outside the branch above, so a projector without a grid file still gets its
        // blend image.
        if (blending && !writeBlendImage(p, record.num, ok))
            return false;
    }
    return ok;
}

// Reports two things apart: the return value says whether the run goes on, while ok is set to
// false on a failed write and otherwise left as the caller had it.
bool SogitecExporter::writeBlendImage(SorelProject& p, int num, bool& ok)
{
    QCoreApplication::processEvents();
    // The size is fixed and independent of the projector's resolution, since the image lies in
    // camera space like the grid nodes.
    const cv::Mat mask = BlendGenerators::current().camera3d(p, num, kBlendSize, kBlendSize, 0xffff);
    const QImage colour = ShadingGeneratorCV::convertToQImage(mask, 0, false);
    QCoreApplication::processEvents();
    const QImage image = colour.convertToFormat(QImage::Format_RGB32);
    const QString path = ExportFile::path(exportPath, QStringLiteral("blending_%1.rgb"), num);
    // Written beside the old image and renamed over it: a writer without the format, or one that
    // fails half-way, leaves the last good file as it was.
    QString error;
    // Tells a file that could not be opened from a failed image writer; in the second case error
    // already holds the writer's own text and must not be replaced.
    bool opened = true;
    const bool written = AtomicFile::write(
        path,
        [&](QIODevice& device) {
            QImageWriter writer(&device, QByteArrayLiteral("rgb"));
            if (writer.write(image))
                return true;
            error = writer.errorString();
            return false;
        },
        &opened);
    if (written)
        return true;
    if (!opened)
        error = tr("Cannot open %1 for writing").arg(path);
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1: %2").arg(path, error);
    // Set before the question, so the run still reports the failure when the user chooses to
    // continue.
    ok = false;
    QCoreApplication::processEvents();
    const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Warning, tr("Sogitec Exporter"),
        tr("Error writing blending bitmap file. (%1) - probably missing rgb.dll in plugins/imagesformats/\n"
           "Do you want continue export?")
            .arg(error),
        UserPrompt::Ok | UserPrompt::No, UserPrompt::No);
    QCoreApplication::processEvents();
    return answer == UserPrompt::Ok;
}
