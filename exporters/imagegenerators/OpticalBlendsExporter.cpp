/*
 * Turns measured ellipse samples into films that can be printed, one per projector. run() reads a
 * sample file per projector, fits four warps to it, renders each blend, carries it onto the print
 * raster, corrects all masks against each other and saves them as grey images. finish() then reads
 * those images back from disk, pads them to the paper and draws the halftone SVG, so the saved
 * files are the link between the two stages; finishOpticalBlends() enters at the second stage
 * alone. Lists and maps are keyed by list position, file names by projector number. The setters
 * and readFromXML() fill the settings both stages read.
 */
#include "exporters/imagegenerators/OpticalBlendsExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ShadingOverride.h"
#include "exporters/general/ExportFile.h"
#include "exporters/imagegenerators/OpticalBlends.h"
#include "exporters/imagegenerators/widgets/OpticalBlendsEditor.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QTextStream>

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <vector>

using amath::Avec2;

namespace {

// Serves both as a key of the paper table and as the value stored under currentPaperFormat, so
// translating or rewording it would stop saved settings from finding their entry.
const QString kUserDefined = QStringLiteral("User defined");
const char* const kSvgOpenFailure = "Failed to open file for writing.";
// pHYs of a 300 dpi image.
constexpr int kDotsPerMeter = 11811;

using WarpPtr = std::shared_ptr<math::Interpolation>;

// Owns the warps. run() later hands out raw pointers to them, so its vector of these has to
// outlive the mutual correction.
struct ProjectorWarps
{
    // Positions on both sides are fractions: of the projector resolution, and of the fiducial
    // distances. The two directions between projector and print are fitted separately from the
    // same samples with the roles swapped; neither is computed by inverting the other.
    WarpPtr projectorToPrint, printToProjector, ellipseSize, ellipseAngle;
};

// Logs the text and returns false in one go, so a failure can be reported inside a return, an
// assignment to ok or the right side of an "or".
bool refused(const QString& text)
{
    qCWarning(lcExporters).noquote() << text;
    return false;
}

// 8-bit grey of a 0..1 mask, rounded.
QImage greyImage(const cv::Mat_<float>& mask)
{
    // The conversion also saturates: 0.5 becomes 127.5 and is stored as 128, while 1.2 would give
    // 306 and is stored as 255.
    cv::Mat bytes;
    mask.convertTo(bytes, CV_8U, 255.0);
    // The QImage constructor only wraps the matrix memory, which is released when this function
    // returns; copy() gives the result its own pixels. The step is passed because QImage would
    // otherwise assume rows padded to four bytes.
    return QImage(bytes.data, bytes.cols, bytes.rows, int(bytes.step), QImage::Format_Grayscale8).copy();
}

bool saveMask(const cv::Mat_<float>& mask, int number, const QString& folder, const QString& pattern)
{
    return ShadingGeneratorCV::saveBlendImage(greyImage(mask), number, folder, pattern, 1);
}

// For images made once per run, which carry a fixed name and no projector number. The failure is
// logged only when the save returns false.
bool saveNamed(const cv::Mat_<float>& mask, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return ExportFile::saveImage(greyImage(mask), path)
        || refused(QStringLiteral("Could not write %1").arg(path));
}

// run() treats both failures alike; they differ only in the message readEllipseFile() has already
// written.
enum class ReadResult { Read, Unopened, Malformed };

// The samples of one ellipse file, the print positions normalised by the unrounded fiducial distances.
ReadResult readEllipseFile(const QString& path, int resX, int resY, double dX, double dY,
    std::vector<Avec2<double>>& projector, std::vector<Avec2<double>>& print,
    std::vector<Avec2<double>>& axes, std::vector<Avec2<double>>& angles)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        sorel::writeStandardOutput(
            QStringLiteral("Failed to open file ") + path + QStringLiteral(" for reading."));
        return ReadResult::Unopened;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    // A comma separates fields here, so decimals need a point: "3,5" splits in two, which makes
    // ten fields of nine and gets the line skipped. Empty parts are dropped, so "1; 2" still
    // yields two fields.
    static const QRegularExpression separators(QStringLiteral("\\s+|[,;]"));
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(separators, Qt::SkipEmptyParts);
        // Blank lines and lines with any other number of fields are passed over without an error.
        if (fields.size() != 9)
            continue;
        bool isIndex = false;
        fields[0].toUInt(&isIndex);
        // Only nine-field lines get this far, and one whose first field is not an unsigned integer
        // rejects the whole file. The index value itself is not used, nor is the second field.
        if (!isIndex) {
            qDebug().noquote() << QStringLiteral("Failed to load blend mask data file: ") + fields[0];
            return ReadResult::Malformed;
        }
        // toInt() yields 0 for text that is not a whole number, so "12.5" would be taken as column
        // 0.
        const int column = fields[2].toInt();
        const int row = fields[3].toInt();
        // The cast keeps the division from truncating: column 960 of 1920 gives 0.5.
        projector.push_back({ double(column) / resX, double(row) / resY });
        print.push_back({ fields[4].toDouble() / dX, fields[5].toDouble() / dY });
        axes.push_back({ fields[6].toDouble(), fields[7].toDouble() });
        // The warp builder takes pairs, so the single angle travels in the first component and the
        // second is filled with 0.
        angles.push_back({ fields[8].toDouble(), 0.0 });
    }
    return ReadResult::Read;
}

// True as soon as one projector's mapping has shading type 1 or 2. Projectors without a mapping,
// with an index beyond the list or with a null entry do not count.
bool fadeoutActive(SorelProject& project)
{
    for (const ProjectorData& record : project.projectors) {
        const int index = project.mappingIndexOf(record.num);
        if (index < 0 || size_t(index) >= project.shadingInfos.size() || !project.shadingInfos[size_t(index)])
            continue;
        const int type = project.shadingInfos[size_t(index)]->type;
        if (type == 1 || type == 2)
            return true;
    }
    return false;
}

} // namespace

// Paper sizes are width then height in mm, in landscape. The user defined entry starts at 0 × 0
// and is the one setPrintWidth() and setPrintHeight() overwrite.
OpticalBlendsExporter::OpticalBlendsExporter(
    int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
    , paperFormats { { QStringLiteral("DIN A4"), { 297, 210 } }, { QStringLiteral("DIN A5"), { 210, 148 } },
        { kUserDefined, { 0, 0 } } }
{
}

OpticalBlendsExporter::~OpticalBlendsExporter() = default;

// Returns a reference into the table, which callers use for writing as well as reading. Looking up
// an unknown name adds an entry for it.
OpticalBlendsExporter::Size& OpticalBlendsExporter::paperFormat(const QString& name)
{
    return paperFormats[name];
}

void OpticalBlendsExporter::setExportPath(QString value)
{
    change(exportPath, value);
}

void OpticalBlendsExporter::setPrintFiducialMarks(bool value)
{
    change(printFiducialMarks, value);
}

void OpticalBlendsExporter::setFiducialMarksDX(double value)
{
    change(fiducialDX, value);
}

void OpticalBlendsExporter::setFiducialMarksDY(double value)
{
    change(fiducialDY, value);
}

// A width that does not fit the chosen format moves the selection to the user defined entry.
// Entering 300 under DIN A4 selects that entry and stores 300 in it; entering 297 again then only
// updates the entry and does not bring DIN A4 back.
void OpticalBlendsExporter::setPrintWidth(double value)
{
    if (value == printWidth)
        return;
    printWidth = value;
    if (paperFormat(currentPaperFormat).first != value) {
        currentPaperFormat = kUserDefined;
        paperFormat(kUserDefined).first = value;
    }
    emit settingsChanged();
}

void OpticalBlendsExporter::setPrintHeight(double value)
{
    if (value == printHeight)
        return;
    printHeight = value;
    // The same rule as for the width, applied to the second half of the entry; the width stored
    // there is left as it is.
    if (paperFormat(currentPaperFormat).second != value) {
        currentPaperFormat = kUserDefined;
        paperFormat(kUserDefined).second = value;
    }
    emit settingsChanged();
}

void OpticalBlendsExporter::setBrightnessAdjust(bool value)
{
    change(brightnessAdjust, value);
}

void OpticalBlendsExporter::setClipping(bool value)
{
    change(clipping, value);
}

void OpticalBlendsExporter::setRandomizeHalfetoneingValue(float value)
{
    change(randomizeHalftone, value);
}

void OpticalBlendsExporter::setLinesPerMillimeter(double value)
{
    change(linesPerMm, value);
}

void OpticalBlendsExporter::setCurrentPaperFormat(QString name)
{
    if (name == currentPaperFormat)
        return;
    // Name, width and height are all in place before the one signal goes out, so a listener does
    // not see the new name with the old size.
    currentPaperFormat = name;
    const Size size = paperFormat(name);
    printWidth = size.first;
    printHeight = size.second;
    emit settingsChanged();
}

// Assigns the fields directly, without going through the setters, so no settingsChanged comes from
// here. The print size is read on its own keys and is not derived from the paper format.
void OpticalBlendsExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    linesPerMm = settings.getValue(QStringLiteral("linesPerMillimeter"), 1.47);
    clipping = settings.getValue(QStringLiteral("clippingEnabled"), 0) != 0;
    brightnessAdjust = settings.getValue(QStringLiteral("brightnessAdjustEnabled"), 0) != 0;
    randomizeHalftone = float(settings.getValue(QStringLiteral("randomizeHalfetoneValue"), 0.0));
    Size& user = paperFormat(kUserDefined);
    user = { 0, 0 };
    user.first = settings.getValue(QStringLiteral("userDefinedPaperFormatWidth"), 0.0);
    user.second = settings.getValue(QStringLiteral("userDefinedPaperFormatHeight"), 0.0);
    currentPaperFormat = settings.getValue(QStringLiteral("currentPaperFormat"), QString());
    // Without this, an empty name would be looked up as a paper format of its own.
    if (currentPaperFormat.isEmpty())
        currentPaperFormat = QStringLiteral("DIN A4");
    printWidth = settings.getValue(QStringLiteral("printWidth"), 297.0);
    printHeight = settings.getValue(QStringLiteral("printHeight"), 210.0);
    fiducialDX = settings.getValue(QStringLiteral("fiducialMarks_dX"), 269.0);
    fiducialDY = settings.getValue(QStringLiteral("fiducialMarks_dY"), 170.0);
    printFiducialMarks = settings.getValue(QStringLiteral("printFiducialMarks"), 1) != 0;
}

// The tag names have to match the keys in readFromXML() letter for letter, odd spellings included.
// projectorCount is the exception: it is written but not read back there.
void OpticalBlendsExporter::writeToXML(qtXmlSettings& settings)
{
    // Six significant digits are kept, so 1.2345678 is stored as 1.23457 and comes back slightly
    // changed.
    const auto number = [](double v) { return QString::number(v, 'g', 6); };
    const auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    settings.writeTag(QStringLiteral("export_path"), exportPath);
    settings.writeTag(
        QStringLiteral("projectorCount"), QString::number(project ? project->projectors.size() : 0));
    settings.writeTag(QStringLiteral("printWidth"), number(printWidth));
    settings.writeTag(QStringLiteral("printHeight"), number(printHeight));
    settings.writeTag(QStringLiteral("linesPerMillimeter"), number(linesPerMm));
    settings.writeTag(QStringLiteral("clippingEnabled"), flag(clipping));
    settings.writeTag(QStringLiteral("brightnessAdjustEnabled"), flag(brightnessAdjust));
    settings.writeTag(QStringLiteral("randomizeHalfetoneValue"), number(double(randomizeHalftone)));
    settings.writeTag(QStringLiteral("currentPaperFormat"), currentPaperFormat);
    const Size& user = paperFormat(kUserDefined);
    settings.writeTag(QStringLiteral("userDefinedPaperFormatHeight"), number(user.second));
    settings.writeTag(QStringLiteral("userDefinedPaperFormatWidth"), number(user.first));
    settings.writeTag(QStringLiteral("fiducialMarks_dX"), number(fiducialDX));
    settings.writeTag(QStringLiteral("fiducialMarks_dY"), number(fiducialDY));
    settings.writeTag(QStringLiteral("printFiducialMarks"), flag(printFiducialMarks));
}

QWidget* OpticalBlendsExporter::getControlWidget()
{
    if (mode != Mode3D)
        return refusalLabel(tr("2D mode not supported."));
    return new OpticalBlendsEditor(this, nullptr);
}

// Missing input or a declined prompt ends the run at once, whereas a failed image write is only
// remembered in ok and the work goes on. The result is therefore true only when each write
// succeeded.
bool OpticalBlendsExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    SorelProject& p = *project_;
    const double dX = fiducialDX, dY = fiducialDY;
    // Both distances are divisors in readEllipseFile() and set the raster size below, so they are
    // checked before either use. NaN fails the comparisons too and is refused.
    const auto inRange
        = [](double d) { return d >= kMinimumFiducialDistance && d <= kMaximumFiducialDistance; };
    if (!inRange(dX) || !inRange(dY)) {
        refused(QStringLiteral(
            "Fiducial distances %1 x %2 mm lie outside %3 to %4 mm; no optical masks are made.")
                    .arg(dX)
                    .arg(dY)
                    .arg(kMinimumFiducialDistance)
                    .arg(kMaximumFiducialDistance));
        return false;
    }

    // 1. The ellipse samples and the four warps of every projector, keyed by list position.
    const int n = int(p.projectors.size());
    math::SplineInterpolationBuilder builder(0.0);
    std::vector<ProjectorWarps> warps(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const ProjectorData record = p.getProjectorDataAt(i);
        const QString path = QDir(QDir(p.projectFolder).filePath(QStringLiteral("koord")))
                                 .filePath(QStringLiteral("ellipseData_%1.imi").arg(record.num));
        std::vector<Avec2<double>> projector, print, axes, angles;
        if (readEllipseFile(path, record.res_x, record.res_y, dX, dY, projector, print, axes, angles)
            != ReadResult::Read) {
            // One unreadable file stops everything, because the mutual correction needs the warps
            // of all projectors.
            UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Warning"),
                QStringLiteral("Couldn't find or load the file %1.").arg(path), UserPrompt::Ok);
            return false;
        }
        // The four sample lists run in parallel: entry k of each comes from the same line of the
        // file. The first argument of getPtr() holds the positions, the second the values there.
        ProjectorWarps& w = warps[size_t(i)];
        w.projectorToPrint = builder.getPtr(projector, print);
        w.printToProjector = builder.getPtr(print, projector);
        w.ellipseSize = builder.getPtr(projector, axes);
        w.ellipseAngle = builder.getPtr(projector, angles);
    }

    // 2., 3.
    if (mode != Mode3D)
        return false;
    // The question is asked only when a fadeout is active. Any answer but Ok leaves before the
    // first file is written.
    if (fadeoutActive(p)
        && UserPrompt::ask(UserPrompt::Icon::Warning, tr("Zorbel Exporter"),
               tr("Global fadout is active. Do you want to use global fadeout in your optical masks?"),
               UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel)
            != UserPrompt::Ok)
        return false;

    bool ok = true;
    QDir folder(exportPath);
    // mkdir() also returns false when the folder is already there, as on a second run, so its
    // result is ignored. It creates one level only; if the export folder itself is missing, the
    // saves below report it.
    folder.mkdir(QStringLiteral("verbose"));
    const QString verbose = folder.filePath(QStringLiteral("verbose"));

    // The raster covers just the rectangle between the fiducial marks, not the sheet; finish()
    // adds the margin. Fractions of a pixel are cut off.
    const int columns = int(dX * kPixelsPerMm);
    const int rows = int(dY * kPixelsPerMm);
    // The white tweak bit is cleared whatever the clipping and brightness settings produce; the
    // other bits stay.
    int flags = BlendGenerators::flags(true, clipping, brightnessAdjust)
        & ~int(ShadingGeneratorCV::SHADING_WHITE_TWEAK);
    std::map<int, QString> blendFiles;
    std::vector<cv::Mat_<float>> masks;
    {
        // 4. The optical mask carries the blend linearly; the gamma returns after the last blend.
        const ShadingOverride linear(p, false);
        const BlendGenerators& generators = BlendGenerators::current();
        std::vector<Avec2<double>> grid;
        for (int i = 0; i < n; ++i) {
            const ProjectorData record = p.getProjectorDataAt(i);
            sorel::writeStandardOutput(QStringLiteral("generate blending %1").arg(record.num));
            const cv::Mat_<float> blend = ShadingGeneratorCV::color2Gray_32f(
                generators.projector3d(p, record.num, record.res_x, record.res_y, flags, false));
            if (!saveMask(blend, record.num, verbose, QStringLiteral("blending_%1")))
                ok = false;
            // The correction is given file names rather than images, so this path must name
            // exactly the file saveMask() has just written. The key is the list position, as in
            // masks.
            blendFiles[i] = QDir(verbose).filePath(QStringLiteral("blending_%1.png").arg(record.num));

            // Where in the blend image every print pixel comes from.
            grid.clear();
            // The warp evaluation replaces the grid's contents with its results, so the grid is
            // refilled for each projector; only its memory is reused.
            grid.reserve(size_t(columns) * size_t(rows));
            // Samples lie at pixel centres, row by row: four columns give 0.125, 0.375, 0.625 and
            // 0.875. The read-back below relies on the same row order.
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    grid.push_back({ (c + 0.5) / columns, (r + 0.5) / rows });
            WarpingGenerator::evaluateParallel(warps[size_t(i)].printToProjector.get(), grid, 0, grid.size());
            cv::Mat mapX(rows, columns, CV_32FC1), mapY(rows, columns, CV_32FC1);
            for (int r = 0; r < rows; ++r) {
                auto* x = mapX.ptr<float>(r);
                auto* y = mapY.ptr<float>(r);
                for (int c = 0; c < columns; ++c) {
                    const Avec2<double>& q = grid[size_t(r) * size_t(columns) + size_t(c)];
                    // The warp returns fractions of the projector image, which become blend pixels
                    // here: 0.5 in a blend 1920 wide gives 960. Results outside 0 to 1 are not
                    // clamped.
                    x[c] = float(q.x * blend.cols);
                    y[c] = float(q.y * blend.rows);
                }
            }
            const cv::Mat_<float> mask
                = OpticalBlends::generateBlendMaskFromBlendFile2(blend, warps[size_t(i)].ellipseSize.get(),
                    warps[size_t(i)].ellipseAngle.get(), mapX, mapY, kPixelsPerMm);
            // Added once per projector in list order, so the index in masks equals the key used in
            // all the maps.
            masks.push_back(mask);
            if (!saveMask(mask, record.num, verbose, QStringLiteral("OpticalBlending_temp_%1")))
                ok = false;
        }
    }

    // 7. Mutual correction on the screen raster of the first mapping.
    std::map<int, math::Interpolation*> screenToProjector, projectorToScreen, projectorToPrint,
        printToProjector, ellipseSize, ellipseAngle;
    // These maps only borrow their pointers. The four fitted warps stay owned by the warps vector.
    for (int i = 0; i < n; ++i) {
        const int num = p.projectors[size_t(i)].num;
        projectorToScreen[i] = p.getTransformationProjToImg(num);
        screenToProjector[i] = p.getTransformationImgToProj(num);
        projectorToPrint[i] = warps[size_t(i)].projectorToPrint.get();
        printToProjector[i] = warps[size_t(i)].printToProjector.get();
        ellipseSize[i] = warps[size_t(i)].ellipseSize.get();
        ellipseAngle[i] = warps[size_t(i)].ellipseAngle.get();
    }
    // With no mapping, or a null first one, the simulation falls back to a 128 × 128 raster.
    const ShadingInfo* screen = p.shadingInfos.empty() ? nullptr : p.shadingInfos.front();
    const int screenWidth = screen ? screen->sourceWidth : 128,
              screenHeight = screen ? screen->sourceHeight : 128;
    cv::Mat_<float> maskSum = cv::Mat_<float>::zeros(screenHeight, screenWidth);
    cv::Mat_<float> blendSum = cv::Mat_<float>::zeros(screenHeight, screenWidth);
    masks = OpticalBlends::correctMutualMaskErrors(blendFiles, masks, screenToProjector, projectorToScreen,
        projectorToPrint, printToProjector, ellipseSize, ellipseAngle, kPixelsPerMm, cv::Mat_<float>(),
        maskSum, blendSum);
    // Saved as it comes, since the correction returns it already normalised; blendSum is still a
    // plain sum and needs the scaling below.
    if (!saveNamed(maskSum, verbose, QStringLiteral("Simulated ScreenResult")))
        ok = false;
    double maximum = 0.0;
    cv::minMaxLoc(blendSum, nullptr, &maximum);
    // Where two fully lit blends overlap the sum is 2.0, which would be clipped to white in an
    // 8-bit image. Dividing by the maximum turns that into 1.0 and a single blend into 0.5. An
    // all-black sum is left alone to avoid dividing by zero.
    if (maximum > 0.0)
        blendSum /= maximum;
    if (!saveNamed(blendSum, verbose, QStringLiteral("Simulated GoldStandandScreen")))
        ok = false;

    // 8. Only a mask written now may be printed: an older file of the same name is not this run's.
    std::set<int> printable;
    for (int i = 0; i < n && size_t(i) < masks.size(); ++i) {
        const int num = p.projectors[size_t(i)].num;
        if (saveMask(masks[size_t(i)], num, exportPath, QStringLiteral("optical_blend_mask_%1")))
            printable.insert(num);
        else
            ok = refused(
                QStringLiteral("The optical mask of projector %1 was not written; it gets no print files.")
                    .arg(num));
    }
    // finish() has to stand first: with ok in front, one failed intermediate image would keep the
    // print files from being made.
    return finish(&printable) && ok;
}

// Works from whatever mask files lie in the export folder, for every projector of the project, and
// needs neither the ellipse files nor the warps.
bool OpticalBlendsExporter::finishOpticalBlends()
{
    return finish(nullptr);
}

// A null set means no restriction; otherwise only the projector numbers in it are printed. One
// failing projector clears ok but does not hold up the others.
bool OpticalBlendsExporter::finish(const std::set<int>* printable)
{
    if (!project)
        return false;
    bool ok = true;
    for (const ProjectorData& record : project->projectors) {
        // Skipped without touching ok, because run() has already recorded the failed write.
        if (printable && !printable->count(record.num))
            continue;
        const QString path
            = ExportFile::path(exportPath, QStringLiteral("optical_blend_mask_%1.png"), record.num);
        sorel::writeStandardOutput(path);
        // The image reader takes a folder in the file's place for a file of endless length.
        cv::Mat image
            = QFileInfo(path).isFile() ? ImagingTools::imRead(path, cv::IMREAD_GRAYSCALE) : cv::Mat();
        // Covers a missing file as well as one that could not be decoded.
        if (image.empty()) {
            ok = refused(
                QStringLiteral("Could not read the optical mask %1; it gets no print files.").arg(path));
            continue;
        }

        const double vertical = (printHeight * kPixelsPerMm - image.rows) / 2.0;
        const double horizontal = (printWidth * kPixelsPerMm - image.cols) / 2.0;
        // Both margins must be positive. If the mask fills or exceeds the sheet in either
        // direction, no padding is done and no gradient print is written, but the SVG is still
        // made at the mask's own size.
        if (vertical > 0 && horizontal > 0) {
            // Equal whole-pixel borders keep the mask centred, which the marks below depend on. A
            // margin of 749.5 becomes 749 on each side, so the result can be a pixel or so smaller
            // than the sheet.
            const int v = int(std::floor(vertical)), h = int(std::floor(horizontal));
            cv::Mat padded;
            // Replicating the border continues the mask's edge values out to the edge of the sheet
            // instead of framing it in black or white.
            cv::copyMakeBorder(image, padded, v, v, h, h, cv::BORDER_REPLICATE);
            image = padded;
            // Wraps the matrix memory without copying, so image must stay unchanged until the
            // print is saved. The resolution set next lets it print at true size.
            QImage print(image.data, image.cols, image.rows, int(image.step), QImage::Format_Grayscale8);
            print.setDotsPerMeterX(kDotsPerMeter);
            print.setDotsPerMeterY(kDotsPerMeter);
            const QString printPath
                = ExportFile::path(exportPath, QStringLiteral("gradientBlendMask_print_%1.png"), record.num);
            if (!ExportFile::saveImage(print, printPath))
                ok = refused(QStringLiteral("Could not write %1").arg(printPath));
        }

        cv::Mat_<float> mask;
        image.convertTo(mask, CV_32F, 1.0 / 255.0);

        // The SVG is collected in memory, so the file is written in one step once the drawing is
        // complete.
        QBuffer svg;
        svg.open(QIODevice::WriteOnly);
        {
            QSvgGenerator generator;
            generator.setOutputDevice(&svg);
            // Size and view box are equal, so one painter unit is one mask pixel; that is why the
            // halftone call gets the same scale twice. The resolution turns this size into
            // millimetres.
            generator.setSize(QSize(mask.cols, mask.rows));
            generator.setViewBox(QRect(0, 0, mask.cols, mask.rows));
            generator.setResolution(int(kPrintDpi));
            generator.setTitle(QStringLiteral("optical maks"));
            generator.setDescription(QStringLiteral("TODO"));
            QPainter painter(&generator);
            painter.setClipRect(QRect(0, 0, mask.cols, mask.rows), Qt::ReplaceClip);
            painter.setFont(QFont(QStringLiteral("Segoe UI"), 30));
            // A copy is passed because the call changes it to the ruling really used. That value
            // goes back into the setting, so the next projector starts from it.
            double ruling = linesPerMm;
            OpticalBlends::applyHalfetoning(
                mask, painter, kPixelsPerMm, kPixelsPerMm, ruling, randomizeHalftone);
            setLinesPerMillimeter(ruling);
            if (printFiducialMarks) {
                // The name goes 115 mm left of and 70 mm above the centre; on a 297 × 210 mm sheet
                // that is 33.5 mm from the left and 35 mm from the top.
                OpticalBlends::drawProjectorName(painter, QSize(mask.cols, mask.rows),
                    std::trunc(mask.cols / 2 - 115 * kPixelsPerMm),
                    std::trunc(mask.rows / 2 - 70 * kPixelsPerMm),
                    QStringLiteral("Projector_%1").arg(record.num));
                // The rectangle is computed just as the raster in run(), so the marks fall on the
                // corners and edge midpoints of the unpadded mask as long as the fiducial
                // distances have not changed since. They are drawn after the halftone to lie on
                // top of its dots. The radius is 1.5 mm.
                OpticalBlends::drawPunchingMarks(painter, QPoint(mask.cols / 2, mask.rows / 2),
                    int(fiducialDX * kPixelsPerMm), int(fiducialDY * kPixelsPerMm),
                    float(1.5 * kPixelsPerMm));
            }
            // QSvgGenerator writes the document out when painting ends, so this must come before
            // the buffer is read.
            painter.end();
        }
        const QString svgPath
            = ExportFile::path(exportPath, QStringLiteral("opticalMaskSVG_print_%1.svg"), record.num);
        if (!ExportFile::write(svgPath, svg.data(), kSvgOpenFailure))
            ok = refused(QStringLiteral("Could not write %1").arg(svgPath));
    }
    return ok;
}
