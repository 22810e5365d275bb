/*
 * Exports a warp mesh, a shading image, a black-level image and an XML table of contents into one
 * folder per projector, zips them and posts the package to the projector's unit. run drives this
 * one projector at a time, so earlier units may already hold new data when a later projector
 * fails. Units pair with projectors by list position, and a tiled unit joins several projectors'
 * channels into one large map, which warpGrid and unitImage must lay out alike. The running flag
 * refuses a second run until the first has returned.
 */
#include "exporters/warpunits/OrvantaTarnExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/ParallelFor.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/DeviceUpload.h"
#include "core/project/AtomicFile.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/AWDWriter.h"
#include "exporters/warpunits/UnitAddress.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/OrvantaTarnEditor.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

using amath::Avec2;

namespace {

// writePackage and run build the local path from this name, while upload spells it out again in
// its URL and in the form part, so a rename has to touch all of them.
const char* const kPackageName = "correction.oxz";
// The package's entries, in this order.
const char* const kPackageEntries[]
    = { "contents.xml", "warping.awd", "shading.png", "blackLevelAdjust.png" };

void warn(const QString& text)
{
    qCWarning(lcExporters).noquote() << text;
}

cv::Mat filled(int width, int height, float value)
{
    return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(double(value)));
}

} // namespace

// A 2 × 2 unit counts only with exactly four channels listed; a 1 × 1 unit does not, even with its
// one channel listed.
bool OrvantaTarnExporter::WUInfo::isMultiChannel() const
{
    return columns * rows > 1 && size_t(columns * rows) == channels.size();
}

bool OrvantaTarnExporter::WUInfo::operator==(const WUInfo& other) const
{
    return ip == other.ip && upload == other.upload && columns == other.columns && rows == other.rows
        && channels == other.channels;
}

OrvantaTarnExporter::OrvantaTarnExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
    , guardedProject(project_)
{
    exportPath
        = project_ ? joinPath(project_->projectFolder, QStringLiteral("export")) : QStringLiteral("export");
    if (project_)
        connect(project_, &SorelProjectBase::databaseChanged, this,
            &OrvantaTarnExporter::onProjectorCountChanged);
    // Brings the table in line with the project at once, as the signal connected above only
    // reports later changes.
    onProjectorCountChanged();
}

OrvantaTarnExporter::~OrvantaTarnExporter() = default;

void OrvantaTarnExporter::setExportPath(QString v)
{
    change(exportPath, v);
}
void OrvantaTarnExporter::enableWarping(bool v)
{
    change(warping, v);
}
void OrvantaTarnExporter::enableShading(bool v)
{
    change(shading, v);
}
void OrvantaTarnExporter::enableBLA(bool v)
{
    change(bla, v);
}

// Signals even when the new table equals the old one.
void OrvantaTarnExporter::setWarpUnitInfos(std::vector<WUInfo> wuInfos)
{
    warpUnitInfos = std::move(wuInfos);
    emit settingsChanged();
}

void OrvantaTarnExporter::onProjectorCountChanged()
{
    // Only a projector of type "tarn" passes its own address on to its unit; for other types the
    // unit's address is left alone. The signal goes out only when the helper reports a change.
    if (followProjectorCount(
            warpUnitInfos, guardedProject.data(), [](WUInfo& unit, const ProjectorData& projector) {
                if (projector.type == "tarn")
                    unit.ip = QString::fromStdString(projector.ip);
            }))
        emit settingsChanged();
}

void OrvantaTarnExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 1) != 0;
    patchIdxSize = settings.getValue(QStringLiteral("patchIdxSize"), 12);
    cacheUse = float(settings.getValue(QStringLiteral("cacheUse"), 0.75));
    bumperSize = settings.getValue(QStringLiteral("bumperSize"), 128);
    // The rows below are appended, so without this a second load would stack its units on top of
    // the first ones.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        // A missing attribute reads as 1, which means upload on for "upload" and a single tile for
        // "columns" and "rows".
        const auto integer = [&e](const char* name) {
            return qtXmlSettings::parseInt(e.attribute(QLatin1String(name), QStringLiteral("1")));
        };
        WUInfo unit;
        unit.ip = e.attribute(QStringLiteral("ip"), QStringLiteral("192.168.0.0"));
        unit.upload = integer("upload") != 0;
        unit.columns = integer("columns");
        unit.rows = integer("rows");
        const QString channels = e.firstChildElement(QStringLiteral("channels")).text();
        // The channel list is text split at blanks: "0 1 4" gives three channels, and doubled
        // blanks add none. Without a channels element the text is empty and the unit has no
        // channels.
        for (const QString& piece : channels.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            unit.channels.push_back(qtXmlSettings::parseInt(piece));
        warpUnitInfos.push_back(unit);
    });
    // Runs after the rows are in, because the stored table may not have as many units as the
    // project now has projectors.
    onProjectorCountChanged();
}

void OrvantaTarnExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("export_path"), exportPath);
    settings.setValue(QStringLiteral("warping"), int(warping));
    settings.setValue(QStringLiteral("shading"), int(shading));
    settings.setValue(QStringLiteral("bla"), int(bla));
    settings.setValue(QStringLiteral("patchIdxSize"), patchIdxSize);
    settings.setValue(QStringLiteral("cacheUse"), cacheUse);
    settings.setValue(QStringLiteral("bumperSize"), bumperSize);
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& unit) {
            e.setAttribute(QStringLiteral("ip"), unit.ip);
            e.setAttribute(QStringLiteral("upload"), QString::number(unit.upload ? 1 : 0));
            e.setAttribute(QStringLiteral("columns"), QString::number(unit.columns));
            e.setAttribute(QStringLiteral("rows"), QString::number(unit.rows));
            // The channels go into a child element as one blank-separated text, the form
            // readFromXML splits again; both sides have to change together.
            QStringList numbers;
            for (int channel : unit.channels)
                numbers << QString::number(channel);
            QDomElement channels = settings.document.createElement(QStringLiteral("channels"));
            channels.appendChild(settings.document.createTextNode(numbers.join(QLatin1Char(' '))));
            e.appendChild(channels);
        });
}

QWidget* OrvantaTarnExporter::getControlWidget()
{
    return new OrvantaTarnEditor(this, nullptr);
}

QString OrvantaTarnExporter::getExportSubPath(int projectorNumber) const
{
    // An existing folder is fine for mkpath, so the later tests catch one that cannot be written
    // to. Failure is reported only by the empty result; the warning is left to run.
    const QString folder = QDir(exportPath).filePath(QString::number(projectorNumber));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        return QString();
    return QFileInfo(folder).absoluteFilePath();
}

bool OrvantaTarnExporter::warpGrid(SorelProject& project_, const WUInfo& unit, int number, int resX, int resY,
    std::vector<std::pair<double, double>>& grid, int& width, int& height) const
{
    // Half a pixel in from each edge, so that resX evenly spread samples fall on pixel centres. At
    // 1920 pixels the range runs from 0.5/1920 to 1919.5/1920, which makes the step exactly
    // 1/1920.
    const Avec2<double> low(0.5 / resX, 0.5 / resY), high(1.0 - 0.5 / resX, 1.0 - 0.5 / resY);
    // An untiled unit is handled as a single tile showing the projector's own number, so the loop
    // below serves both cases. Each tile gets the same resX × resY, the resolution of the
    // projector the unit is paired with.
    const std::vector<int> channels = tiled(unit) ? unit.channels : std::vector<int> { number };
    const int columns = tiled(unit) ? unit.columns : 1;
    width = columns * resX;
    height = (tiled(unit) ? unit.rows : 1) * resY;
    grid.assign(size_t(width) * size_t(height), { 0.0, 0.0 });
    for (size_t k = 0; k < channels.size(); ++k) {
        const int channel = channels[k];
        std::vector<Avec2<double>> positions, images;
        if (mode == Mode2D) {
            // Kept in a local for the whole branch, since the generator below works on a plain
            // pointer into it.
            const MappingData mapping = project_.getMappingData(channel);
            if (!mapping.projToImage) {
                warn(
                    QStringLiteral("Projector %1 has no warp function; the Tarn export stops.").arg(channel));
                return false;
            }
            WarpingGenerator::generateUVWarpingCutted(resX, resY,
                Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
                Avec2<double>(mapping.width, mapping.height), mapping.projToImage.get(), positions, images,
                low, high);
        } else {
            // Projection mapping uses the function to the ideal image; the modes left over, 3D and
            // the reserved one, use the function to the camera.
            const math::Interpolation* function = mode == ModeProjectionMapping
                ? project_.getTransformationProjToIdeal(channel)
                : project_.getTransformationProjToCam(channel);
            if (!function) {
                warn(
                    QStringLiteral("Projector %1 has no warp function; the Tarn export stops.").arg(channel));
                return false;
            }
            WarpingGenerator::generateUVWarpingBasic(resX, resY, 0, function, positions, images, low, high);
        }
        // Channels fill the tiles row by row. With two columns of 1920 × 1080, channel index 3
        // starts at x 1920 and y 1080.
        const int x0 = int(k % size_t(columns)) * resX, y0 = int(k / size_t(columns)) * resY;
        for (int y = 0; y < resY; ++y)
            for (int x = 0; x < resX; ++x) {
                const Avec2<double>& p = images[size_t(y) * size_t(resX) + size_t(x)];
                grid[size_t(y0 + y) * size_t(width) + size_t(x0 + x)] = { p.x, p.y };
            }
    }
    return true;
}

cv::Mat OrvantaTarnExporter::unitImage(const WUInfo& unit, int number, int resX, int resY, bool fromProject,
    float fill, const std::function<cv::Mat(int)>& imageOf) const
{
    const bool tiles = tiled(unit);
    // A switched-off image is still produced, as a uniform one of the full tiled size, and imageOf
    // is not called at all.
    if (!fromProject)
        return filled(tiles ? unit.columns * resX : resX, tiles ? unit.rows * resY : resY, fill);
    if (!tiles)
        return imageOf(number);
    cv::Mat image = filled(unit.columns * resX, unit.rows * resY, 0.0f);
    for (size_t k = 0; k < unit.channels.size(); ++k) {
        // Same tile order as in warpGrid; if the two differed, a channel would be shaded with
        // another one's image. Each source image must be exactly resX × resY to match the
        // rectangle.
        const cv::Rect at(
            int(k % size_t(unit.columns)) * resX, int(k / size_t(unit.columns)) * resY, resX, resY);
        imageOf(unit.channels[k]).copyTo(image(at));
    }
    return image;
}

cv::Mat OrvantaTarnExporter::blendImage(
    SorelProject& project_, const WUInfo& unit, int number, int resX, int resY) const
{
    // With shading off the fill is 1.0, full brightness, so the image darkens nothing.
    return unitImage(unit, number, resX, resY, shading, 1.0f, [&](int projector) {
        if (mode == Mode2D)
            return ShadingGeneratorCV::generateBlendingProjector2d(project_, projector, resX, resY, 65535);
        if (mode == Mode3D || mode == ModeReserved)
            return ShadingGeneratorCV::generateBlendingProjector3d(
                project_, projector, resX, resY, 65535, false);
        return ShadingGeneratorCV::generateBlendingProjectorPM(project_, projector, resX, resY, 65535);
    });
}

cv::Mat OrvantaTarnExporter::blackLevelImage(
    SorelProject& project_, const WUInfo& unit, int number, int resX, int resY) const
{
    // Projection mapping gets a black image even with the switch on. run repeats this condition
    // for the activate flag in contents.xml, and the two must stay in step.
    return unitImage(
        unit, number, resX, resY, bla && mode != ModeProjectionMapping, 0.0f, [&](int projector) {
            return ShadingGeneratorCV::generateBlackLevelAdjustProjector(
                project_, projector, true, resX, resY, true);
        });
}

bool OrvantaTarnExporter::writeWarpingPFM(
    const QString& path, const std::vector<std::pair<double, double>>& grid, int width, int height)
{
    // The size test protects the row arithmetic below, which indexes the grid without checks, and
    // a positive width keeps rowBytes from being a zero divisor.
    if (width <= 0 || height <= 0 || grid.size() != size_t(width) * size_t(height)) {
        warn(QStringLiteral("Could not write %1.").arg(path));
        return false;
    }
    // In a PFM header "PF" announces three channels, and the negative scale says that the floats
    // are little-endian, which the conversions below have to honour on any host.
    const QByteArray header = QByteArrayLiteral("PF\n") + QByteArray::number(width) + ' '
        + QByteArray::number(height) + QByteArrayLiteral("\n-1.000000\n");
    // Three floats of four bytes per pixel. At a width of 1920 a row takes 23040 bytes, so a 4 MiB
    // piece holds 182 rows, and 1080 rows go out as five full pieces and one of 170. A row larger
    // than the piece limit still goes out, one at a time.
    const size_t rowBytes = size_t(width) * 12;
    // Pieces of whole rows through one buffer: the map never sits in memory whole.
    const int pieceRows = int(std::max<size_t>(1, (size_t(4) << 20) / rowBytes));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const bool written = AtomicFile::write(path, [&](QIODevice& file) {
        if (file.write(header) != header.size())
            return false;
        std::vector<char> buffer(rowBytes * size_t(std::min(pieceRows, height)));
        for (int first = 0; first < height; first += pieceRows) {
            const int rows = std::min(pieceRows, height - first);
            // Each index fills its own row of the buffer, so the parallel calls share nothing they
            // write. The write below has to wait until all rows of the piece are done. The very
            // first row comes from grid row height - 1.
            math::ParallelFor::run(size_t(rows), [&](size_t i) {
                // The map's rows run bottom-up.
                const std::pair<double, double>* in
                    = grid.data() + size_t(height - 1 - first - int(i)) * size_t(width);
                char* out = buffer.data() + i * rowBytes;
                for (int x = 0; x < width; ++x, out += 12) {
                    qToLittleEndian(float(in[x].first), out);
                    // v is turned over along with the row order: 0.25 becomes 0.75. The
                    // subtraction is done in double and narrowed afterwards.
                    qToLittleEndian(float(1.0 - in[x].second), out + 4);
                    qToLittleEndian(nan, out + 8);
                }
            });
            // The last piece can be shorter than the buffer, so the byte count comes from rows and
            // not from the buffer's size.
            const qint64 bytes = qint64(rowBytes) * rows;
            if (file.write(buffer.data(), bytes) != bytes)
                return false;
        }
        return true;
    });
    if (!written)
        warn(QStringLiteral("Could not write %1.").arg(path));
    return written;
}

QByteArray OrvantaTarnExporter::contentsXml(bool warping_, bool shading_, bool blackLevel)
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement data = doc.createElement(QStringLiteral("data"));
    data.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(data);
    // All three entries are listed whatever the switches say; a switch only sets activate to 1 or
    // 0. The file names must match those in kPackageEntries.
    const auto entry = [&](const char* name, const char* file, const char* format, bool active) {
        QDomElement e = doc.createElement(QLatin1String(name));
        const auto child = [&](const char* tag, const QString& text) {
            QDomElement c = doc.createElement(QLatin1String(tag));
            c.appendChild(doc.createTextNode(text));
            e.appendChild(c);
        };
        child("filename", QLatin1String(file));
        child("format", QLatin1String(format));
        child("activate", active ? QStringLiteral("1") : QStringLiteral("0"));
        data.appendChild(e);
    };
    entry("warping", "warping.awd", "awd", warping_);
    entry("shading", "shading.png", "png", shading_);
    entry("blacklevel", "blackLevelAdjust.png", "png", blackLevel);
    return doc.toByteArray(1);
}

bool OrvantaTarnExporter::writePackage(const QString& folder)
{
    const QDir dir(folder);
    const QString target = dir.filePath(QLatin1String(kPackageName));
    const QString temporary = target + QStringLiteral(".temp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Shared ending for the failures: removes the temporary file if one was made, warns and yields
    // false, so callers can return its result. The zip must be closed before it is called.
    const auto failed = [&] {
        if (QFileInfo(temporary).isFile())
            QFile::remove(temporary);
        warn(QStringLiteral("Could not write the package %1.").arg(target));
        return false;
    };
    zipFile zip = zipOpen(temporaryName.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return failed();
    bool ok = true;
    // The entries are read from the folder and not from this run's results. With warping off, a
    // warping.awd left by an earlier run is packed too, and contents.xml marks it inactive.
    for (const char* name : kPackageEntries) {
        QFile in(dir.filePath(QLatin1String(name)));
        if (!in.open(QIODevice::ReadOnly))
            continue; // a file this run did not write, and no earlier run left
        zip_fileinfo info;
        // The struct is passed to minizip as it stands, so unset members would carry random
        // values; zeroed, it gives the entry no time and no attributes.
        std::memset(&info, 0, sizeof info);
        if (zipOpenNewFileInZip(zip, QFile::encodeName(QLatin1String(name)).constData(), &info, nullptr, 0,
                nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
            != ZIP_OK) {
            ok = false;
            break;
        }
        char block[1024];
        qint64 n = 0;
        while (ok && (n = in.read(block, sizeof block)) > 0)
            ok = zipWriteInFileInZip(zip, block, unsigned(n)) == ZIP_OK;
        // read ends with 0 at the end of the file and with -1 on an error, so n == 0 tells a
        // complete copy from a broken one. The close call stands first in the chain, so the entry
        // is closed even when the copy failed.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok && n == 0;
        if (!ok)
            break;
    }
    // Again the call comes before ok, because the archive has to be closed on failure as well,
    // before failed removes the file.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        return failed();
    // rename() replaces the old package in one step, so no half-written one is ever in place.
    if (std::rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0)
        return failed();
    return true;
}

bool OrvantaTarnExporter::upload(const WUInfo& unit, const QString& packagePath) const
{
    QString host;
    int port = 0;
    if (!UnitAddress::split(unit.ip, defaultPort, host, port))
        return false;
    const QUrl uploadUrl = DeviceUpload::deviceUrl(host, port, QStringLiteral("/upload/correction.oxz"));
    const QUrl persistUrl
        = DeviceUpload::deviceUrl(host, port, QStringLiteral("/persistance/"), QStringLiteral("save=1"));
    // Both addresses are tested before anything is sent, so a refused one cannot leave a package
    // uploaded but without the save request.
    if (!uploadUrl.isValid() || !persistUrl.isValid()) {
        warn(QStringLiteral("The Tarn unit address \"%1\" is refused; nothing sent to it.").arg(unit.ip));
        return false;
    }
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("Could not read the package %1; nothing sent to %2:%3.")
                 .arg(packagePath, host)
                 .arg(port));
        return false;
    }
    // The whole package is read into memory as one form part; its file name is fixed and does not
    // depend on packagePath.
    const std::vector<DeviceUpload::Part> parts { { QByteArrayLiteral("text/xml"),
        QByteArrayLiteral("form-data; name=\"file\"; filename=\"correction.oxz\""), package.readAll() } };
    const bool sent = DeviceUpload::postForm(uploadUrl, parts, waits.reply);
    // The unit stores what it holds, also after a failed upload.
    const bool stored = DeviceUpload::get(persistUrl, waits.reply);
    if (!sent || !stored)
        warn(QStringLiteral("The Tarn unit %1:%2 did not take the package %3.")
                 .arg(host)
                 .arg(port)
                 .arg(packagePath));
    // Success needs both answers: a package taken but not stored counts as a failure.
    return sent && stored;
}

bool OrvantaTarnExporter::run(SorelProject* project_)
{
    if (running) {
        warn(QStringLiteral("The Tarn export is already running; this request is dropped."));
        return false;
    }
    if (!project_)
        return false;
    running = true;
    // Clears the flag on each way out of run, including the early returns inside the loop; without
    // it one failed export would block all later ones.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset { running };
    // Turns null when the project object is destroyed, which the raw project_ pointer cannot show.
    // It is tested after each upload.
    const QPointer<SorelProject> live(project_);

    bool ok = true;
    const int count = int(project_->projectors.size());
    for (int i = 0; i < count; ++i) {
        const ProjectorData projector = project_->getProjectorDataAt(i);
        // A copy, so a table replaced during the upload does not alter the unit in use. A
        // projector beyond the end of the table gets a default unit.
        const WUInfo unit = i < int(warpUnitInfos.size()) ? warpUnitInfos[size_t(i)] : WUInfo();
        const int resX = projector.res_x, resY = projector.res_y;
        const QString folder = getExportSubPath(projector.num);
        if (folder.isEmpty()) {
            warn(QStringLiteral("The folder of projector %1 below %2 cannot be written; it is left out.")
                     .arg(projector.num)
                     .arg(exportPath));
            ok = false;
            // An unusable folder costs only this projector, while a missing warp function or an
            // unwritten mesh further down ends the whole run. Either way the result is false.
            continue;
        }
        const QDir dir(folder);
        bool filesOk = true;
        if (warping) {
            std::vector<std::pair<double, double>> grid;
            int width = 0, height = 0;
            if (!warpGrid(*project_, unit, projector.num, resX, resY, grid, width, height))
                return false;
            if (AWDWriter::writeAWDFileV2(dir.filePath(QStringLiteral("warping.awd")).toStdString(), width,
                    height, grid, true, unsigned(patchIdxSize), cacheUse, unsigned(bumperSize))
                == 0) {
                warn(QStringLiteral(
                    "The warp mesh of projector %1 (%2 x %3) could not be written; the Tarn export "
                    "stops.")
                         .arg(projector.num)
                         .arg(width)
                         .arg(height));
                return false;
            }
            // The PFM map is not among the package's entries, yet a failure to write it still
            // holds the package back.
            filesOk &= writeWarpingPFM(dir.filePath(QStringLiteral("warping.pfm")), grid, width, height);
        }
        // &= evaluates its right side even after a failure, so the remaining files are still
        // attempted and each can give its own warning.
        filesOk &= ShadingGeneratorCV::saveBlendImage(
            blendImage(*project_, unit, projector.num, resX, resY), folder, QStringLiteral("shading"), 1);
        filesOk
            &= ShadingGeneratorCV::saveBlendImage(blackLevelImage(*project_, unit, projector.num, resX, resY),
                folder, QStringLiteral("blackLevelAdjust"), 1);
        filesOk &= WarpUnitFile::write(dir.filePath(QStringLiteral("contents.xml")),
            contentsXml(warping, shading, bla && mode != ModeProjectionMapping));
        // Here && is needed instead: after any failed file the package is not built, and the one
        // from an earlier run stays in place.
        filesOk = filesOk && writePackage(folder);
        if (!filesOk) {
            warn(QStringLiteral("Projector %1's package is incomplete; it is not uploaded.")
                     .arg(projector.num));
            ok = false;
            continue;
        }
        // The package is complete on disk at this point, so a unit not marked for upload does not
        // lower the result.
        if (!unit.upload)
            continue;
        ok &= upload(unit, dir.filePath(QLatin1String(kPackageName)));
        // The next pass would read project_ again, so the loop must end here once the project is
        // gone. This gives false even when it was the last projector and its upload worked.
        if (!live) {
            warn(QStringLiteral(
                "The project was closed while the Tarn package was uploaded; the export stops."));
            return false;
        }
    }
    return ok;
}
