/*
 * Samples the warp and blend functions of a project's projectors, writes them as text grids,
 * binary warp grids, alpha maps and uplift maps, and sends the binary files to networked units.
 * run() drives it: the generate methods fetch samples, the static builders turn them into bytes,
 * and WarpUnitFile puts them on disk. Per-projector flags record which uploadable files were
 * written, and run() copies them with the settings into one UploadData for each row marked for
 * upload. uploadToUnit() reads those files back from disk on pool threads, so the writing has to
 * be over before the first upload starts.
 */
#include "exporters/warpunits/CalibreExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/CalibreProtocol.h"
#include "exporters/warpunits/TCPClient.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/CalibreEditor.h"

#include <QDir>
#include <QFutureSynchronizer>
#include <QImage>
#include <QThreadPool>
#include <QtConcurrent>

#include <sys/socket.h>

#include <algorithm>
#include <cmath>

using amath::Avec2;

namespace {

// High byte first, and only the low 16 bits are kept: 586 becomes 02 4A.
void appendU16(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// High byte first, matching appendU16(), so the binary files use one byte order whatever the
// host's is.
void appendU32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

void appendFloat(QByteArray& out, float value)
{
    // Copying the bits avoids an aliasing cast and lets appendU32() fix the byte order: 1.0f goes
    // out as 3F 80 00 00.
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    appendU32(out, bits);
}

// The grey of a pixel as the units weigh it, in integer arithmetic.
int greyOf(const uchar* rgb)
{
    // The weights add up to 32, so white stays 255 and a grey pixel keeps its value. The division
    // truncates: a pixel with 255 in its first byte alone gives 2805 / 32 = 87. Three bytes are
    // read, so callers must pass RGB888 pixels.
    return (11 * rgb[0] + 16 * rgb[1] + 5 * rgb[2]) / 32;
}

float unitValue(int grey)
{
    // Maps 0 to 255 onto 0 to 1. The product is formed in double and then rounded to float, so 255
    // gives 1.0f and white reaches the full scale of the maps built from it.
    return static_cast<float>(grey * (1.0 / 255));
}

QString number(int value)
{
    return QString::number(value);
}

} // namespace

CalibreExporter::CalibreExporter(QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
{
    if (project) {
        // Once connected, the unit rows follow the project's projectors whenever its database
        // changes.
        exportPath = joinPath(project->projectFolder, QStringLiteral("export"));
        connect(project, &SorelProjectBase::databaseChanged, this, &CalibreExporter::onProjectorCountChanged);
    } else {
        // Without a project there is no folder to start from, so the path is relative to the
        // working directory.
        exportPath = QStringLiteral("export");
    }
    // Called directly because the signal has not fired yet; the row list should match the project
    // from the start.
    onProjectorCountChanged();
}

CalibreExporter::~CalibreExporter() = default;

// This setter and the ones below go through change(), whereas readFromXML() assigns the members
// directly.
void CalibreExporter::setDimX(int v)
{
    change(dimX, v);
}
void CalibreExporter::setDimY(int v)
{
    change(dimY, v);
}
void CalibreExporter::setUserMapNumber(int v)
{
    change(userMapNumber, v);
}
void CalibreExporter::setExportWarpFiles(bool v)
{
    change(exportWarpFiles, v);
}
void CalibreExporter::setExportGridFiles(bool v)
{
    change(exportGridFiles, v);
}
void CalibreExporter::setExportBlendFiles(bool v)
{
    change(exportBlendFiles, v);
}
void CalibreExporter::setExportBlaFiles(bool v)
{
    change(exportBlaFiles, v);
}
void CalibreExporter::setDirectUpload(bool v)
{
    change(directUpload, v);
}
void CalibreExporter::setBlendWarping(bool v)
{
    change(blendWarping, v);
}
void CalibreExporter::setUploadMissing(bool v)
{
    change(uploadMissing, v);
}
void CalibreExporter::setExportPath(QString v)
{
    change(exportPath, v);
}

void CalibreExporter::onProjectorCountChanged()
{
    // The lambda takes over the projector's number for a row. The signal goes out only when
    // followProjectorCount() returns true.
    if (followProjectorCount(warpUnitInfos, project,
            [](WUInfo& row, const ProjectorData& projector) { row.num = projector.num; }))
        emit settingsChanged();
}

// The fallbacks for the numbers and switches equal the member initialisers in the class, so a
// setting absent from the file ends up as in a new exporter. Keep both places in step.
void CalibreExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    dimX = settings.getValue(QStringLiteral("dim_x"), 17);
    dimY = settings.getValue(QStringLiteral("dim_y"), 17);
    userMapNumber = settings.getValue(QStringLiteral("user_map_number"), 1);
    // Switches are stored as integers, and any non-zero number counts as on.
    exportWarpFiles = settings.getValue(QStringLiteral("export_warp_files"), 1) != 0;
    exportGridFiles = settings.getValue(QStringLiteral("export_grid_files"), 1) != 0;
    exportBlendFiles = settings.getValue(QStringLiteral("export_blend_files"), 1) != 0;
    exportBlaFiles = settings.getValue(QStringLiteral("export_bla_files"), 0) != 0;
    directUpload = settings.getValue(QStringLiteral("direct_upload"), 0) != 0;
    blendWarping = settings.getValue(QStringLiteral("blend_warping"), 1) != 0;
    gamma = static_cast<float>(settings.getValue(QStringLiteral("gamma"), 2.2));
    uploadMissing = settings.getValue(QStringLiteral("upload_missing"), 0) != 0;
    // Rows are appended below, so without clearing, a second load would add to the rows already
    // there and shift their pairing with the projectors.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        WUInfo row;
        row.ip = e.attribute(QStringLiteral("ip"), QStringLiteral("192.168.0.0"));
        row.upload = qtXmlSettings::parseInt(e.attribute(QStringLiteral("upload"), QStringLiteral("1"))) != 0;
        row.num = qtXmlSettings::parseInt(e.attribute(QStringLiteral("num"), QStringLiteral("0")));
        warpUnitInfos.push_back(row);
    });
}

// The keys and the row attributes must stay the same as those in readFromXML(), or a saved setting
// silently falls back to its default on the next load.
void CalibreExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("dim_x"), dimX);
    settings.setValue(QStringLiteral("dim_y"), dimY);
    settings.setValue(QStringLiteral("user_map_number"), userMapNumber);
    settings.setValue(QStringLiteral("export_warp_files"), int(exportWarpFiles));
    settings.setValue(QStringLiteral("export_grid_files"), int(exportGridFiles));
    settings.setValue(QStringLiteral("export_blend_files"), int(exportBlendFiles));
    settings.setValue(QStringLiteral("export_bla_files"), int(exportBlaFiles));
    settings.setValue(QStringLiteral("direct_upload"), int(directUpload));
    settings.setValue(QStringLiteral("blend_warping"), int(blendWarping));
    settings.setValue(QStringLiteral("gamma"), qtXmlSettings::formatDouble(double(gamma)));
    settings.setValue(QStringLiteral("upload_missing"), int(uploadMissing));
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& row) {
            e.setAttribute(QStringLiteral("ip"), row.ip);
            e.setAttribute(QStringLiteral("upload"), number(row.upload ? 1 : 0));
            e.setAttribute(QStringLiteral("num"), number(row.num));
        });
}

QWidget* CalibreExporter::getControlWidget()
{
    return new CalibreEditor(this, nullptr);
}

bool CalibreExporter::generateGrid(
    SorelProject* project_, int projector, int columns, int rows, std::vector<Avec2<double>>& grid)
{
    // The generators fill two lists. Only one is wanted here, and the other lands in scratch.
    std::vector<Avec2<double>> scratch;
    if (mode == Mode2D) {
        // The local copy keeps the mapping, and with it the function behind the raw pointer from
        // get(), in existence during the call below.
        const MappingData mapping = project_->getMappingData(projector);
        if (!mapping.imageToProj) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function; its warp grid is left out.")
                       .arg(projector);
            return false;
        }
        // The wanted list is the first of the two outputs here but the second in
        // generateUVWarpingBasic() below, which is why grid and scratch change places.
        WarpingGenerator::generateVertexWarpingCutted(columns, rows,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), grid, scratch,
            Avec2<double>(1, 1));
        return true;
    }
    // Outside Mode2D the function comes from the project as a plain pointer, and null means there
    // is nothing to sample.
    const math::Interpolation* function = project_->getTransformationCamToProj(projector);
    if (!function) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Projector %1 has no warp function; its warp grid is left out.").arg(projector);
        return false;
    }
    WarpingGenerator::generateUVWarpingBasic(
        columns, rows, 0, function, scratch, grid, Avec2<double>(0, 0), Avec2<double>(1, 1));
    return true;
}

// Counterpart of generateGrid() that samples the opposite direction, projToImage or the
// projector-to-camera transformation. A projector can therefore pass one of the two methods and
// fail the other, and each gives its own warning.
bool CalibreExporter::generateEmbeddedGrid(
    SorelProject* project_, int projector, int columns, int rows, std::vector<Avec2<double>>& grid)
{
    std::vector<Avec2<double>> scratch;
    if (mode == Mode2D) {
        const MappingData mapping = project_->getMappingData(projector);
        if (!mapping.projToImage) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function; its warp file is left out.")
                       .arg(projector);
            return false;
        }
        // Here the positions wanted are in the second output list, so scratch stands before grid,
        // unlike in the Mode2D branch of generateGrid().
        WarpingGenerator::generateUVWarpingCutted(columns, rows,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), mapping.projToImage.get(), scratch, grid,
            Avec2<double>(0, 0), Avec2<double>(1, 1));
        return true;
    }
    const math::Interpolation* function = project_->getTransformationProjToCam(projector);
    if (!function) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Projector %1 has no warp function; its warp file is left out.").arg(projector);
        return false;
    }
    WarpingGenerator::generateUVWarpingBasic(
        columns, rows, 0, function, scratch, grid, Avec2<double>(0, 0), Avec2<double>(1, 1));
    return true;
}

cv::Mat CalibreExporter::generateBlending(
    SorelProject* project_, int projector, int width, int height, bool warped)
{
    // The mapping mode and warped together choose one of four generators. All are called with the
    // same 0xFFFF and end in color2Gray_32f(), so run() handles the result the same way whichever
    // was used.
    cv::Mat mask;
    if (mode == Mode2D)
        mask = warped
            ? ShadingGeneratorCV::generateBlendingCut2d(*project_, projector, width, height, 0xFFFF)
            : ShadingGeneratorCV::generateBlendingProjector2d(*project_, projector, width, height, 0xFFFF);
    else
        mask = warped
            ? ShadingGeneratorCV::generateBlendingCamera3d(*project_, projector, width, height, 0xFFFF)
            : ShadingGeneratorCV::generateBlendingProjector3d(
                *project_, projector, width, height, 0xFFFF, false);
    return ShadingGeneratorCV::color2Gray_32f(mask);
}

QByteArray CalibreExporter::textGrid(
    const std::vector<Avec2<double>>& grid, int columns, int rows, int resX, int resY)
{
    QByteArray out;
    const auto line = [&out](const QString& text) { out += text.toLatin1() + '\n'; };
    // The order of these lines is the format: rows come before columns, and the resolution pair is
    // written twice.
    line(QStringLiteral("0"));
    line(number(rows));
    line(number(columns));
    line(number(resX));
    line(number(resY));
    line(number(resX));
    line(number(resY));
    for (int i = 0; i < 4; ++i)
        line(QStringLiteral("1.000000000"));
    // Normalised positions become pixels with six significant digits: (0.5, 0.25) at 1920 x 1080
    // gives 960 and 270, and 1234.5678 would be written as 1234.57. The grid's size is not
    // compared with the rows and columns announced above, so the caller must pass matching values.
    for (const Avec2<double>& p : grid)
        line(QStringLiteral("    ") + QString::number(p.x * resX, 'g', 6) + QStringLiteral("    ")
            + QString::number(p.y * resY, 'g', 6));
    line(QStringLiteral("100"));
    line(QStringLiteral("0"));
    return out;
}

// Fixed header, then a block starting at "TGD0" that holds the x positions followed by the y
// positions as floats. With identity set the grid is not read and may be empty; otherwise it needs
// w * h points, row by row. identity divides by w - 1 and h - 1, so both must then be at least 2.
QByteArray CalibreExporter::warpFile(
    const std::vector<Avec2<double>>& grid, int w, int h, int resX, int resY, bool identity)
{
    // Bytes from "TGD0" to the end of the file: 32 of block header plus two floats for each point.
    // A 17 x 17 grid gives 8 * 289 + 32 = 2344.
    const quint32 blockLength = quint32(8 * w * h + 32);
    QByteArray out;
    // 185 bytes come before "TGD0" and 32 belong to the block header, hence 217. A 17 x 17 file is
    // 2529 bytes long. Changing any padding run below moves all later fields.
    out.reserve(217 + 8 * w * h);
    out += "CUK_eWARP";
    out += QByteArray(51, '\0');
    out += char(0x08);
    out += QByteArray(31, '\0');
    appendU32(out, blockLength);
    appendU32(out, 1);
    appendU32(out, blockLength);
    appendU16(out, resX);
    appendU16(out, resY);
    appendU16(out, resX);
    appendU16(out, resY);
    out += QByteArray(13, '\0');
    out += char(0x01);
    out += QByteArray(59, '\0');
    out += "TGD0";
    appendU32(out, 1);
    // Height before width here, while the resolution pairs put x first.
    appendU16(out, h);
    appendU16(out, w);
    appendU16(out, resX);
    appendU16(out, resY);
    appendU16(out, resX);
    appendU16(out, resY);
    for (int i = 0; i < 4; ++i)
        appendU16(out, 1);
    appendU16(out, 8);
    // Follows the number of floats, 2 * w * h: 586 for 17 x 17. The field has 16 bits, which hold
    // it up to w * h = 32763.
    appendU16(out, 2 * w * h + 8);
    for (int plane = 0; plane < 2; ++plane) {
        // Points go out column by column although the grid is stored row by row, so the column is
        // the outer loop. For w = 3 and h = 2 the indices come in the order 0, 3, 1, 4, 2, 5.
        for (int i = 0; i < w; ++i) {
            for (int j = 0; j < h; ++j) {
                float value;
                // Evenly spaced positions from 0 to the full resolution: with w = 17 and resX =
                // 1920, column 8 gives 960 and column 16 gives 1920.
                if (identity)
                    value = plane == 0 ? float(i) / float(w - 1) * float(resX)
                                       : float(j) / float(h - 1) * float(resY);
                else {
                    const Avec2<double>& p = grid[size_t(i + j * w)];
                    value = plane == 0 ? float(p.x * resX) : float(p.y * resY);
                }
                appendFloat(out, value);
            }
        }
    }
    return out;
}

QByteArray CalibreExporter::alphaMap(const QImage& source, float gamma)
{
    // greyOf() steps through three bytes a pixel, whatever format the caller's image had.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    QByteArray out("AM30");
    appendU16(out, width);
    appendU16(out, image.height());
    for (int y = 0; y < image.height(); ++y) {
        // Rows are fetched one at a time because QImage pads scan lines to a multiple of four
        // bytes, so pixels do not run on from one row to the next.
        const uchar* row = image.constScanLine(y);
        // The bound includes width, so a row takes width / 3 + 1 words. A width divisible by three
        // therefore ends in a zero word: 1920 pixels give 641 words.
        for (int start = 0; start <= width; start += 3) {
            quint32 word = 0;
            for (int k = 0; k < 3; ++k) {
                const int x = start + k;
                // Samples past the right edge are 0, never read from beyond the row.
                const quint32 value = x < width
                    ? quint32(int(std::pow(unitValue(greyOf(row + 3 * x)), gamma) * 1023)) & 0x3FF
                    : 0;
                // Three 10-bit samples share a word, the leftmost pixel in the highest bits and
                // the top two bits zero. Three white pixels give 3FFFFFFF; grey 128 at gamma 2.2
                // gives int(0.2195 * 1023) = 224.
                word |= value << (10 * (2 - k));
            }
            appendU32(out, word);
        }
    }
    return out;
}

QByteArray CalibreExporter::upliftMap(const QImage& source, float gamma)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    QByteArray out("BM6 ");
    appendU16(out, image.width());
    appendU16(out, image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        // One byte a pixel, without row padding. The scaled value is capped at 63, so just the
        // darkest greys differ: at gamma 2.2, grey 10 gives 26, grey 14 gives 55, and from grey 15
        // upwards the byte is 63.
        for (int x = 0; x < image.width(); ++x)
            out += char(int(std::min(std::pow(unitValue(greyOf(row + 3 * x)), gamma) * 32767.0f, 63.0f)));
    }
    return out;
}

QImage CalibreExporter::gammaImage(const QImage& source, float gamma)
{
    QImage image = source.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        // The non-const scanLine() detaches the pixels, so the caller's image stays unchanged even
        // when the conversion returned a shared copy.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // The grey must be taken before the pixel is overwritten, since it depends on all
            // three channels.
            const int g = greyOf(row + 3 * x);
            // Truncated, not rounded: grey 128 at gamma 2.2 is 55.98 and becomes 55.
            const int n = int(float(std::pow(g * (1.0 / 255), double(gamma))) * 255.0f);
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uchar(n);
        }
    }
    return image;
}

// Writes the enabled kinds of file one after another, then uploads. A failure clears ok and the
// loop moves on, so one projector without a warp function does not keep the others from being
// exported.
bool CalibreExporter::run(SorelProject* project_)
{
    bool ok = true;
    const QDir folder(exportPath);
    const auto path
        = [&folder](const QString& pattern, int num) { return folder.filePath(pattern.arg(num)); };
    const int count = int(project_->projectors.size());
    // These start as false, so a file that was skipped or could not be written is not offered to
    // its unit later.
    std::vector<bool> warpWritten(size_t(count), false);
    std::vector<bool> blendWritten(size_t(count), false);
    std::vector<bool> blaWritten(size_t(count), false);

    if (exportGridFiles) {
        for (int i = 0; i < count; ++i) {
            const ProjectorData p = project_->getProjectorDataAt(i);
            std::vector<Avec2<double>> grid;
            if (!generateGrid(project_, p.num, dimX, dimY, grid)) {
                ok = false;
                continue;
            }
            ok &= WarpUnitFile::write(
                path(QStringLiteral("grid_%1.txt"), p.num), textGrid(grid, dimX, dimY, p.res_x, p.res_y));
        }
    }
    if (exportWarpFiles) {
        for (int i = 0; i < count; ++i) {
            const ProjectorData p = project_->getProjectorDataAt(i);
            std::vector<Avec2<double>> grid;
            // With uploadMissing the warp function is not asked for at all. The grid stays empty,
            // which warpFile() permits because the same flag is passed as identity.
            if (!uploadMissing && !generateEmbeddedGrid(project_, p.num, dimX, dimY, grid)) {
                ok = false;
                continue;
            }
            warpWritten[size_t(i)] = WarpUnitFile::write(path(QStringLiteral("grid_%1.twf"), p.num),
                warpFile(grid, dimX, dimY, p.res_x, p.res_y, uploadMissing));
            ok &= warpWritten[size_t(i)];
        }
    }
    if (exportBlendFiles) {
        for (int i = 0; i < count; ++i) {
            const ProjectorData p = project_->getProjectorDataAt(i);
            QImage image;
            // White stands in for the computed mask, so the alpha samples come out at their
            // maximum of 1023.
            if (uploadMissing) {
                image = QImage(p.res_x, p.res_y, QImage::Format_ARGB32);
                image.fill(Qt::white);
            } else {
                image = ShadingGeneratorCV::convertToQImage(
                    generateBlending(project_, p.num, p.res_x, p.res_y, blendWarping), 0, true);
            }
            // The results are kept in separate variables so that all three files are attempted
            // before && combines them.
            const bool bmp
                = WarpUnitFile::writeImage(path(QStringLiteral("alphamap_%1.bmp"), p.num), image, "BMP");
            // Only the .am3 file is uploaded, so its result alone decides blendWritten. A failed
            // bitmap makes run() return false but does not hold back the upload.
            blendWritten[size_t(i)]
                = WarpUnitFile::write(path(QStringLiteral("alphamap_%1.am3"), p.num), alphaMap(image, gamma));
            const bool gammaBmp = WarpUnitFile::writeImage(
                path(QStringLiteral("alphamap_%1_gamma.bmp"), p.num), gammaImage(image, gamma), "BMP");
            ok &= bmp && blendWritten[size_t(i)] && gammaBmp;
        }
    }
    // These maps are computed even with uploadMissing set, which affects only the warp and blend
    // files.
    if (exportBlaFiles) {
        for (int i = 0; i < count; ++i) {
            const ProjectorData p = project_->getProjectorDataAt(i);
            const cv::Mat mask
                = ShadingGeneratorCV::color2Gray_32f(ShadingGeneratorCV::generateBlackLevelAdjustProjector(
                    *project_, p.num, true, p.res_x, p.res_y, true));
            const QImage image = ShadingGeneratorCV::convertToQImage(mask, 0, false);
            const bool bmp
                = WarpUnitFile::writeImage(path(QStringLiteral("bluplift_%1.bmp"), p.num), image, "BMP");
            // As with the alpha maps, the flag follows the file that is uploaded and not the
            // bitmap beside it.
            blaWritten[size_t(i)] = WarpUnitFile::write(
                path(QStringLiteral("bluplift_%1.bm6"), p.num), upliftMap(image, gamma));
            ok &= bmp && blaWritten[size_t(i)];
        }
    }

    QThreadPool* pool = QThreadPool::globalInstance();
    const int previousMax = pool->maxThreadCount();
    // Uploads spend their time waiting for the network, so the limit is raised to let all of them
    // run at once. The pool is shared by the whole application, hence the old limit is put back
    // below.
    pool->setMaxThreadCount(count + 2);
    QFutureSynchronizer<bool> workers;
    // Rows and projectors are paired by position, and the shorter list ends the loop. The file
    // number comes from the project and not from row.num.
    for (int i = 0; i < count && i < int(warpUnitInfos.size()); ++i) {
        const WUInfo& row = warpUnitInfos[size_t(i)];
        if (!row.upload)
            continue;
        UploadData job;
        job.exportPath = exportPath;
        job.num = project_->getProjectorDataAt(i).num;
        job.ip = row.ip;
        job.userMapNumber = userMapNumber;
        job.warp = exportWarpFiles && warpWritten[size_t(i)];
        job.blend = exportBlendFiles && blendWritten[size_t(i)];
        job.bla = exportBlaFiles && blaWritten[size_t(i)];
        job.blendWarping = blendWarping;
        job.directUpload = directUpload;
        // The job is copied into the task, but this is captured as a pointer, so the exporter has
        // to outlive the workers. The wait below ensures that.
        workers.addFuture(QtConcurrent::run(pool, [this, job] { return uploadToUnit(job); }));
    }
    workers.waitForFinished();
    pool->setMaxThreadCount(previousMax);
    // Results are collected after the wait, so an early failure does not cut short the uploads to
    // other units.
    for (const QFuture<bool>& worker : workers.futures())
        ok &= worker.result();
    return ok;
}

bool CalibreExporter::uploadToUnit(UploadData job) const
{
    // Nothing to send counts as success, and no connection is opened for it.
    if (!job.directUpload || !(job.warp || job.blend || job.bla))
        return true;
    const QString where = QStringLiteral("%1:%2").arg(job.ip).arg(unitPort);
    const auto failed = [&where] {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Calibre unit %1 was not served whole.").arg(where);
        return false;
    };
    TCPClient client;
    client.setTimeout(connectWaitMs);
    if (!client.Open(job.ip.toStdString(), unitPort)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Calibre unit %1 could not be reached.").arg(where);
        return false;
    }
    // A unit that stops answering must not hold the run: every reply waits at most replyWaitMs.
    const timeval wait { replyWaitMs / 1000, (replyWaitMs % 1000) * 1000 };
    ::setsockopt(client.socketFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    ::setsockopt(client.socketFd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    // A reference, because a failed send closes the socket and sets it to -1. The client's own
    // descriptor must show that too, or a closed number would be used again.
    int& s = client.socketFd;
    // The same folder run() wrote to. The patterns passed to file() must match the file names used
    // there.
    const QString local = QDir(job.exportPath).absolutePath();
    const auto file = [&](const char* pattern) {
        return QDir(local).filePath(QString::fromLatin1(pattern).arg(job.num));
    };

    // Custom alpha stays off while the files change.
    if (byOsdEdgeBlendCustAlphaSet(s, 0) != 0)
        return failed();
    // The file goes first, then the map is selected, then the choice is saved. The || chain stops
    // at the first failure, so a map is not selected when its file did not arrive.
    if (job.warp) {
        const QString name = QStringLiteral("UserMap%1.twf").arg(job.userMapNumber);
        if (!FSPFileUpload(s, file("grid_%1.twf"), QStringLiteral("C:/System/WARP/Custom"), name)
            || byOsdUserMapSet(s, unsigned(job.userMapNumber)) != 0 || byOsdUserMapSave(s) != 0)
            return failed();
    }
    // Custom alpha, switched off above, is switched on again here only after the new alpha map has
    // arrived.
    if (job.blend) {
        if (byOsdEdgeBlendWarpSet(s, job.blendWarping ? 1 : 0) != 0 || byOsdEdgeBlendWarpSave(s) != 0
            || !FSPFileUpload(
                s, file("alphamap_%1.am3"), QStringLiteral("D:"), QStringLiteral("alphamap.am3"))
            || byOsdEdgeBlendCustAlphaSet(s, 1) != 0 || byOsdEdgeBlendCustAlphaSave(s) != 0)
            return failed();
        // A failed query is passed over and leaves the curve as it is. Set and save are sent only
        // when the unit reports a value other than 2, which spares a needless save.
        unsigned curve = 0;
        if (byOsdEdgeBlendCurveTypeGet(s, &curve) == 0 && curve != 2) {
            if (byOsdEdgeBlendCurveTypeSet(s, 2) != 0 || byOsdEdgeBlendCurveTypeSave(s) != 0)
                return failed();
        }
    }
    // The uplift map follows the same order: upload, switch on, save.
    if (job.bla) {
        if (!FSPFileUpload(s, file("bluplift_%1.bm6"), QStringLiteral("D:"), QStringLiteral("bluplift.bm6"))
            || byOsdEdgeBlendCustBLUSet(s, 1) != 0 || byOsdEdgeBlendCustBLUSave(s) != 0)
            return failed();
    }
    client.Close();
    return true;
}
