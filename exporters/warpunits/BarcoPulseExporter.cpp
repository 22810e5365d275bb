/*
 * Turns a project's projector data into a warp grid, a dithered blend mask and a black-level
 * image, and can push them to the devices. run is the entry point: it fixes a folder and a unit
 * per projector, then handles the three kinds one after another and hands the results to deliver.
 * deliver keeps the order write, upload, activate, and a step that fails ends the chain for that
 * file. generateWarping and imageSize have to place the picture alike on the device raster, by
 * output rectangle or by letterboxing, or mask and warp no longer match. pulseVersion steers both
 * the raster and the wording of the requests.
 */
#include "exporters/warpunits/BarcoPulseExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/DitherNoise.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/BarcoPulseProjector.h"
#include "core/output/DeviceCommandConnection.h"
#include "core/output/DeviceUpload.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ShadingOverride.h"
#include "exporters/warpunits/BarcoGeometryFile.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/BarcoPulseEditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>
#include <QTcpSocket>

#include <cmath>

using amath::Avec2;

namespace {

// Points per side, not cells: 33 points span 32 cells, and a full grid holds 33 x 33 = 1089
// points.
constexpr int kPulseGridSize = 33;

// Strict comparisons, so a rectangle of zero width or height, one with swapped edges and one with
// a NaN edge all fail. Edges outside 0..1 are not rejected.
bool validRect(const BarcoPulseExporter::Rect& r)
{
    return r.right > r.left && r.bottom > r.top;
}

void place(Avec2<double>& p, const BarcoPulseExporter::Rect& r)
{
    p.x = r.left + p.x * (r.right - r.left);
    p.y = r.top + p.y * (r.bottom - r.top);
}

// Names of upload files travel in a header line and name a file of the device's folder.
bool unsafeUploadText(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('/')
            || c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Starts from the default rectangle, so a missing element leaves it inactive and covering 0..1,
// whatever the caller passed in. The active flag is an attribute while the edges are child values;
// writeRect has to keep the same layout.
void readRect(qtXmlSettings& settings, const QString& name, BarcoPulseExporter::Rect& rect)
{
    rect = BarcoPulseExporter::Rect();
    const auto inRect = settings.enter(name);
    if (!inRect)
        return;
    rect.active
        = qtXmlSettings::parseInt(inRect.element().attribute(QStringLiteral("active"), QStringLiteral("0")))
        != 0;
    rect.left = settings.getValue(QStringLiteral("left"), 0.0);
    rect.right = settings.getValue(QStringLiteral("right"), 1.0);
    rect.top = settings.getValue(QStringLiteral("top"), 0.0);
    rect.bottom = settings.getValue(QStringLiteral("bottom"), 1.0);
}

// Counterpart of readRect. The edges are written for an inactive rectangle too, so numbers that
// were entered survive while it is switched off.
void writeRect(
    QDomDocument& document, QDomElement& parent, const QString& name, const BarcoPulseExporter::Rect& rect)
{
    QDomElement e = document.createElement(name);
    e.setAttribute(QStringLiteral("active"), QString::number(rect.active ? 1 : 0));
    const std::pair<const char*, double> values[]
        = { { "left", rect.left }, { "right", rect.right }, { "top", rect.top }, { "bottom", rect.bottom } };
    for (const auto& [key, value] : values) {
        QDomElement child = document.createElement(QLatin1String(key));
        child.appendChild(document.createTextNode(qtXmlSettings::formatDouble(value)));
        e.appendChild(child);
    }
    parent.appendChild(e);
}

} // namespace

BarcoPulseExporter::BarcoPulseExporter(QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
{
    // Without a project the folder is relative, and run resolves it through absoluteFilePath
    // against the working directory.
    exportPath
        = project ? joinPath(project->projectFolder, QStringLiteral("export")) : QStringLiteral("export");
    if (project)
        connect(
            project, &SorelProjectBase::databaseChanged, this, &BarcoPulseExporter::onProjectorCountChanged);
    // The signal reports only later changes, so the table is matched to the projectors once by
    // hand here.
    onProjectorCountChanged();
}

BarcoPulseExporter::~BarcoPulseExporter() = default;

void BarcoPulseExporter::setExportPath(const QString& v)
{
    change(exportPath, v);
}
void BarcoPulseExporter::setUploadSuffix(const QString& v)
{
    change(uploadSuffix, v);
}
// The number is not range-checked. 2 selects the 1358 x 800 raster and its aspect in
// generateWarping; 0 makes the enable sequences send a mode request first; above 0 the blend file
// goes out as an array and Disable clears file.enable instead of setting the mode.
void BarcoPulseExporter::setPulseVersion(int v)
{
    change(pulseVersion, v);
}
void BarcoPulseExporter::setLetterboxingEnabled(bool v)
{
    change(letterboxing, v);
}
void BarcoPulseExporter::setWarpingEnabled(bool v)
{
    change(warping, v);
}
void BarcoPulseExporter::setShadingEnabled(bool v)
{
    change(shading, v);
}
// Blending, clipping and uniformity only change the flags of the alpha image, so in run they have
// an effect only while shading is on.
void BarcoPulseExporter::setBlendingEnabled(bool v)
{
    change(blending, v);
}
void BarcoPulseExporter::setClippingEnabled(bool v)
{
    change(clipping, v);
}
void BarcoPulseExporter::setUniformityEnabled(bool v)
{
    change(uniformity, v);
}
void BarcoPulseExporter::setBLAEnabled(bool v)
{
    change(bla, v);
}
void BarcoPulseExporter::setDirectUploadEnabled(bool v)
{
    change(directUpload, v);
}

// Each row handled takes over the projector's number, but its address only from a projector of
// type "barco_pulse"; for other types the row keeps the address it has. settingsChanged goes out
// only when followProjectorCount returns true.
void BarcoPulseExporter::onProjectorCountChanged()
{
    if (followProjectorCount(warpUnitInfos, project, [](WUInfo& row, const ProjectorData& projector) {
            row.num = projector.num;
            if (projector.type == "barco_pulse")
                row.ip = QString::fromStdString(projector.ip);
        }))
        emit settingsChanged();
}

// A missing key falls back to the default given here, not to the present value. A missing
// export_path thus gives an empty path rather than the folder set in the constructor, and the
// switches come up on except directUpload and letterboxing.
void BarcoPulseExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    pulseVersion = settings.getValue(QStringLiteral("pulseVersion"), 1);
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    clipping = settings.getValue(QStringLiteral("clipping"), 1) != 0;
    uniformity = settings.getValue(QStringLiteral("uniformity"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 1) != 0;
    directUpload = settings.getValue(QStringLiteral("directUpload"), 0) != 0;
    letterboxing = settings.getValue(QStringLiteral("letterboxing"), 0) != 0;
    uploadSuffix = settings.getValue(QStringLiteral("upload_suffix"), QString());
    // Rows are appended below, so the old ones have to go first or a second read would leave two
    // rows per number, of which unitFor takes the earlier.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        WUInfo unit;
        readUnitAttributes(e, unit);
        readRect(settings, QStringLiteral("inputRect"), unit.inputRect);
        readRect(settings, QStringLiteral("outputRect"), unit.outputRect);
        warpUnitInfos.push_back(unit);
    });
}

void BarcoPulseExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("export_path"), exportPath);
    settings.setValue(QStringLiteral("pulseVersion"), pulseVersion);
    // Written as the texts 0 and 1, which readFromXML takes back as integers and compares with 0.
    // A new switch needs an entry here and a line there.
    const std::pair<const char*, bool> switches[] = { { "warping", warping }, { "shading", shading },
        { "blending", blending }, { "clipping", clipping }, { "uniformity", uniformity }, { "bla", bla },
        { "directUpload", directUpload }, { "letterboxing", letterboxing } };
    for (const auto& [key, value] : switches)
        settings.setValue(QLatin1String(key), QStringLiteral("%1").arg(value ? 1 : 0));
    settings.setValue(QStringLiteral("upload_suffix"), uploadSuffix);
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& unit) {
            writeUnitAttributes(e, unit);
            writeRect(settings.document, e, QStringLiteral("inputRect"), unit.inputRect);
            writeRect(settings.document, e, QStringLiteral("outputRect"), unit.outputRect);
        });
}

// Builds a new editor at each call, so the caller has to take ownership of it.
QWidget* BarcoPulseExporter::getControlWidget()
{
    return new BarcoPulseEditor(this, nullptr);
}

// Returns a copy, and the first row wins when a number occurs twice. run calls it once per
// projector and keeps the result, whereas generateWarping looks the unit up again by number.
BarcoPulseExporter::WUInfo BarcoPulseExporter::unitFor(int number) const
{
    for (const WUInfo& unit : warpUnitInfos) {
        if (unit.num != number)
            continue;
        WUInfo copy = unit;
        // Only the copy is changed: the stored row keeps the user's numbers, and run can still
        // warn by looking at that row.
        if (copy.outputRect.active && !validRect(copy.outputRect))
            copy.outputRect.active = false;
        return copy;
    }
    // With upload off, deliver writes the files for a projector that has no row but sends nothing
    // to the placeholder address.
    WUInfo fallback;
    fallback.num = -1;
    fallback.ip = QStringLiteral("127.0.0.1");
    fallback.upload = false;
    return fallback;
}

cv::Size BarcoPulseExporter::deviceRaster(const WUInfo& unit) const
{
    if (unit.override_export_resolution)
        return cv::Size(unit.res_x, unit.res_y);
    // The ratios 1358 / 800 = 1.6975 and 1280 / 800 = 1.6 appear again as constants in
    // generateWarping; the two places have to be changed together.
    return pulseVersion == 2 ? cv::Size(1358, 800) : cv::Size(1280, 800);
}

// Size of the picture itself, without the black border that centred adds later. An active output
// rectangle takes precedence over letterboxing, as it does when generateWarping places its points.
cv::Size BarcoPulseExporter::imageSize(const WUInfo& unit, const ProjectorData& projector) const
{
    const cv::Size raster = deviceRaster(unit);
    int w = raster.width, h = raster.height;
    if (unit.outputRect.active) {
        // Truncated, not rounded: a rectangle from 0.25 to 0.75 on 1280 pixels gives 640.
        w = int(std::trunc(w * (unit.outputRect.right - unit.outputRect.left)));
        h = int(std::trunc(h * (unit.outputRect.bottom - unit.outputRect.top)));
    } else if (letterboxing) {
        // The axis on which the raster is too large shrinks. On 1280 x 800 (a = 1.6) a 1024 x 768
        // projector has p = 1.333, so the width becomes 1.333 * 1280 / 1.6 = 1066.67, cut to 1066,
        // and the height stays 800. Equal ratios change nothing.
        const float a = float(w) / float(h);
        const float p = float(projector.res_x) / float(projector.res_y);
        if (a > p)
            w = int(std::trunc(p * float(w) / a));
        else if (p > a)
            h = int(std::trunc(a * float(h) / p));
    }
    // A sliver of a rectangle still gets a pixel rather than an empty image.
    return cv::Size(std::max(w, 1), std::max(h, 1));
}

// Samples the mapping on the grid, then moves the warped points into the part of the raster that
// the picture fills and the grid points into the input rectangle. Both lists are empty when the
// project has no mapping for the number, which run takes as the sign to skip the projector.
BarcoPulseExporter::WarpGrid BarcoPulseExporter::generateWarping(
    SorelProject* project_, ProjectorData projector)
{
    const WUInfo unit = unitFor(projector.num);
    // a is the aspect of the device raster and b that of the projector's resolution; their ratio
    // drives the letterbox arithmetic below.
    const float a = pulseVersion == 2 ? 1.6975f : 1.6f;
    const float b = float(projector.res_x) / float(projector.res_y);
    std::vector<Avec2<double>> warped, grid;
    if (mode == Mode3D) {
        const math::Interpolation* function = project_->getTransformationCamToProj(projector.num);
        if (!function)
            return {};
        if (!letterboxing) {
            // The output arguments come as grid, warped here, but as warped, grid in
            // generateVertexWarpingCutted. Both have the same type, so the compiler would not
            // notice a swap.
            WarpingGenerator::generateUVWarpingBasic(kPulseGridSize, kPulseGridSize, 0, function, grid,
                warped, Avec2<double>(0, 0), Avec2<double>(1, 1));
        } else {
            // At most one factor drops below 1. For a = 1.6 and b = 1.333, d = 0.8333 and the
            // section becomes 1 / d = 1.2 wide, the inverse of the factor that squeezes the warped
            // points further down.
            double d = 1.0, c = 1.0;
            if (a > b)
                d = double(b / a);
            else if (a < b)
                c = double(a / b);
            WarpingGenerator::generateVertexWarpingCutted(kPulseGridSize, kPulseGridSize,
                Avec2<double>(0.5, 0.5), 0.0, Avec2<double>(1.0 / d, 1.0 / c), function, warped, grid,
                Avec2<double>(1, 1));
        }
    } else {
        // The local mapping holds imageToProj, whose raw pointer is passed on below, so it has to
        // live until the generator has returned.
        const MappingData mapping = project_->getMappingData(projector.num);
        if (!mapping.imageToProj)
            return {};
        Avec2<double> size(mapping.width, mapping.height);
        // Same enlargement as in the 3D branch, applied to the mapping's own size: for a = 1.6 and
        // b = 1.333 the width is multiplied by 1.2.
        if (letterboxing) {
            if (a > b)
                size.x /= double(b / a);
            else if (a < b)
                size.y /= double(a / b);
        }
        WarpingGenerator::generateVertexWarpingCutted(kPulseGridSize, kPulseGridSize,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle, size, mapping.imageToProj.get(),
            warped, grid, Avec2<double>(1, 1));
    }
    // Only one placement is applied, since doing both would shrink the picture twice.
    if (unit.outputRect.active) {
        for (Avec2<double>& p : warped)
            place(p, unit.outputRect);
    } else if (letterboxing && a != b) {
        // Squeezes one axis about the middle. For b / a = 0.8333 the margin is 0.0833, so x = 0
        // goes to 0.0833 and x = 1 to 0.9167, the same share of the raster that imageSize gives
        // the mask.
        for (Avec2<double>& p : warped) {
            if (a > b)
                p.x = (1.0 - double(b / a)) / 2.0 + p.x * double(b / a);
            else
                p.y = (1.0 - double(a / b)) / 2.0 + p.y * double(a / b);
        }
    }
    // The input rectangle acts on the grid points, the output rectangle on the warped ones;
    // swapping the lists would crop the wrong side.
    if (unit.inputRect.active)
        for (Avec2<double>& p : grid)
            place(p, unit.inputRect);
    return { std::move(warped), std::move(grid) };
}

// Expects a single-channel float image, as the rows are read through float pointers.
cv::Mat BarcoPulseExporter::ditheredAlpha(const cv::Mat& grey)
{
    cv::Mat out(grey.rows, grey.cols, CV_16UC1);
    for (int y = 0; y < grey.rows; ++y) {
        const float* in = grey.ptr<float>(y);
        ushort* row = out.ptr<ushort>(y);
        for (int x = 0; x < grey.cols; ++x) {
            // Saturated: a value just above 1 must not wrap to black; NaN is black. Neither end rounds,
            // so neither takes a number.
            if (in[x] >= 1.0f) {
                row[x] = 65535;
                continue;
            }
            // Written as a negation so that NaN lands here too; a test for in[x] <= 0 would be
            // false for it.
            if (!(in[x] > 0.0f)) {
                row[x] = 0;
                continue;
            }
            const float v = in[x] * 65535.0f;
            const float whole = std::floor(v);
            // The fraction in thousandsths, compared with a draw from 0 to 999. An input of 0.5
            // gives v = 32767.5, whole 32767 and fraction 500, so draws 0 to 499 round up to 32768
            // and the rest stay at 32767.
            const float fraction = (v - whole) * 1000.0f;
            // A whole value never rounds up, so it takes no number: the flat parts of a mask cost no draws.
            const float value
                = fraction > 0.0f && fraction > float(DitherNoise::next() % 1000) ? whole + 1.0f : whole;
            row[x] = value >= 65535.0f ? 65535 : ushort(value);
        }
    }
    return out;
}

cv::Mat BarcoPulseExporter::centred(const cv::Mat& image, cv::Size canvas)
{
    if (image.size() == canvas)
        return image;
    cv::Mat out(canvas, image.type(), cv::Scalar::all(0));
    // A 1066 x 800 image on 1280 x 800 gets top 0 and left 107. For an image larger than the
    // canvas the offsets turn negative: 1300 pixels on 1280 give left -10.
    const int top = (canvas.height - image.rows) / 2;
    const int left = (canvas.width - image.cols) / 2;
    // Only the part that falls on the canvas is copied.
    const cv::Rect target = cv::Rect(left, top, image.cols, image.rows) & cv::Rect(cv::Point(), canvas);
    // Subtracting the offset turns canvas coordinates back into image coordinates. With left -10
    // the copy starts at image column 10, so the middle of a wide image is kept; without the
    // intersection above, the region would lie outside the matrix and OpenCV would throw.
    if (!target.empty())
        image(target - cv::Point(left, top)).copyTo(out(target));
    return out;
}

QByteArray BarcoPulseExporter::deviceRequest(const QString& property, const QJsonValue& value)
{
    return BarcoPulseProjector::propertyRequest(property, value);
}

QString BarcoPulseExporter::calculateUploadFilename(QString baseFilename, QString extension)
{
    if (uploadSuffix.isEmpty())
        return baseFilename + QLatin1Char('.') + extension;
    return baseFilename + QLatin1Char('_') + uploadSuffix + QLatin1Char('.') + extension;
}

// Drops the result of upload, so a caller of the slot learns of a failure only from the log.
void BarcoPulseExporter::UploadFile(
    QString ipAddress, QString path, QString localFilename, QString uploadFileName, QString method)
{
    upload(ipAddress, path, localFilename, uploadFileName, method);
}

// File, name and address are checked before anything goes out. The upload serves events while it
// waits, so other slots can run before it returns; run guards itself against that with its running
// flag.
bool BarcoPulseExporter::upload(const QString& ipAddress, const QString& path, const QString& localFilename,
    const QString& uploadFileName, const QString& method)
{
    const QString filePath = QDir(path).filePath(localFilename);
    if (!QFileInfo(filePath).isFile()) {
        qCCritical(lcExporters).noquote() << filePath + QStringLiteral(" : file does not exists");
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcExporters).noquote() << QStringLiteral("Could not open input file for reading");
        return false;
    }
    // run checks only the suffix, once; this test also covers names that arrive through the
    // UploadFile slot.
    if (unsafeUploadText(uploadFileName)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The upload name \"%1\" holds a quote, a backslash, a slash or a control "
                              "character; %2 is not uploaded to %3.")
                   .arg(uploadFileName, localFilename, ipAddress);
        return false;
    }
    // The method becomes a path segment: "warp" gives /api/image/processing/warp/file/transfer/.
    const QUrl url = DeviceUpload::deviceUrl(
        ipAddress, httpPort, QStringLiteral("/api/image/processing/%1/file/transfer/").arg(method));
    if (!url.isValid())
        return false;
    // The first field carries the local name, the second the name the file is to have on the
    // device. The whole file is read into memory, and PNG images go out under text/xml as well.
    const std::vector<DeviceUpload::Part> parts {
        { QByteArray(), QByteArrayLiteral("form-data; name=\"name\""), localFilename.toLocal8Bit() },
        { QByteArrayLiteral("text/xml"),
            QByteArrayLiteral("form-data; name=\"file\"; filename=\"") + uploadFileName.toLocal8Bit() + '"',
            file.readAll() },
    };
    return DeviceUpload::postForm(url, parts, waits.transfer, &network);
}

// Opens a connection of its own for the one request and blocks until an answer or a time-out.
// Besides a missing answer, an answer holding an "error" member also gives 0.
int BarcoPulseExporter::sendRequest(
    const QString& ipAddress, const QString& property, const QByteArray& request)
{
    sorel::writeStandardOutput(QString::fromUtf8(request));
    DeviceCommandConnection connection(ipAddress, commandPort, waits);
    if (!connection.isOpen()) {
        sorel::writeStandardOutput(QStringLiteral("connection timed out."));
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Barco Pulse projector %1:%2 did not accept the connection.")
                   .arg(ipAddress)
                   .arg(commandPort);
        // Kept apart from 0 so that sendSequence can give up instead of waiting out the connect
        // time-out again for each remaining request.
        return -1;
    }
    sorel::writeStandardOutput(QStringLiteral("Connection established"));
    QTcpSocket& socket = connection.socket();
    socket.write(request);
    socket.waitForBytesWritten(waits.write);
    // The answer may have arrived while the write was awaited; waiting again would then block for
    // new data until the time-out.
    if (socket.bytesAvailable() == 0)
        socket.waitForReadyRead(waits.reply);
    QByteArray answer;
    while (socket.bytesAvailable() > 0)
        answer += socket.readAll();
    if (answer.isEmpty()) {
        sorel::writeStandardOutput(QStringLiteral("Error read Data from Projector."));
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Barco Pulse projector %1:%2 did not answer the request for %3.")
                   .arg(ipAddress)
                   .arg(commandPort)
                   .arg(property);
        return 0;
    }
    sorel::writeStandardOutput(QString::fromUtf8(answer));
    const QJsonDocument reply = QJsonDocument::fromJson(answer);
    // Only a JSON object with an "error" key counts as a refusal. Any other answer that is not
    // empty, even one that does not parse, counts as accepted.
    if (reply.isObject() && reply.object().contains(QStringLiteral("error"))) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Barco Pulse projector %1:%2 refused the request for %3: %4")
                   .arg(ipAddress)
                   .arg(commandPort)
                   .arg(property,
                       QString::fromUtf8(
                           QJsonDocument(reply.object().value(QStringLiteral("error")).toObject())
                               .toJson(QJsonDocument::Compact)));
        return 0;
    }
    return 1;
}

// Outcomes 1, 0, 1 send all three requests and return false; outcomes 1, -1 end after the second.
// An empty list returns true.
bool BarcoPulseExporter::sendSequence(
    const QString& ipAddress, const std::vector<std::pair<QString, QJsonValue>>& requests)
{
    bool ok = true;
    for (const auto& [property, value] : requests) {
        const int outcome = sendRequest(ipAddress, property, deviceRequest(property, value));
        if (outcome < 0)
            return false;
        // A refusal is remembered but does not hold back the requests after it.
        ok &= outcome > 0;
    }
    return ok;
}

// The file has to be on the device already, which is why deliver uploads first. The selection goes
// out ahead of the two switches, but a refused selection does not stop them.
bool BarcoPulseExporter::enableWarp(const QString& ipAddress, const QString& warpFile)
{
    return sendSequence(ipAddress,
        { { QStringLiteral("image.processing.warp.file.selected"), warpFile },
            { QStringLiteral("image.processing.warp.file.enable"), true },
            { QStringLiteral("image.processing.warp.enable"), true } });
}

bool BarcoPulseExporter::enableBlend(const QString& ipAddress, const QString& blendFile)
{
    std::vector<std::pair<QString, QJsonValue>> requests;
    // Version 0 has a mode property that must say FILE; Disable sets the same property to OFF.
    if (pulseVersion == 0)
        requests.emplace_back(QStringLiteral("image.processing.blend.mode"), QStringLiteral("FILE"));
    requests.emplace_back(QStringLiteral("image.processing.blend.file.enable"), true);
    // Below version 1 the selection is a plain string, from 1 on an array with the one name in it.
    requests.emplace_back(QStringLiteral("image.processing.blend.file.selected"),
        pulseVersion < 1 ? QJsonValue(blendFile) : QJsonValue(QJsonArray { blendFile }));
    return sendSequence(ipAddress, requests);
}

// Like enableBlend, except that the selected file stays a plain string for all versions.
bool BarcoPulseExporter::enableBlacklevel(const QString& ipAddress, const QString& blaFile)
{
    std::vector<std::pair<QString, QJsonValue>> requests;
    if (pulseVersion == 0)
        requests.emplace_back(QStringLiteral("image.processing.blacklevel.mode"), QStringLiteral("FILE"));
    requests.emplace_back(QStringLiteral("image.processing.blacklevel.file.enable"), true);
    requests.emplace_back(QStringLiteral("image.processing.blacklevel.file.selected"), blaFile);
    return sendSequence(ipAddress, requests);
}

// This slot and the two after it drop the result; a failure shows only in the log.
void BarcoPulseExporter::EnableWarp(QString ipAddress, QString warpFile)
{
    enableWarp(ipAddress, warpFile);
}

void BarcoPulseExporter::EnableBlend(QString ipAddress, QString blendFile)
{
    enableBlend(ipAddress, blendFile);
}

void BarcoPulseExporter::EnableBlacklevel(QString ipAddress, QString blaFile)
{
    enableBlacklevel(ipAddress, blaFile);
}

// Uses the bare default names and ignores uploadSuffix. With suffix "left", deliver uploads and
// selects Warping_left.xml, while this selects Warping.xml.
void BarcoPulseExporter::Enable(QString ipAddress, QString method)
{
    if (method == QLatin1String("warp"))
        enableWarp(ipAddress, QStringLiteral("Warping.xml"));
    else if (method == QLatin1String("blend"))
        enableBlend(ipAddress, QStringLiteral("alpha.png"));
    else if (method == QLatin1String("blacklevel"))
        enableBlacklevel(ipAddress, QStringLiteral("beta.png"));
}

// Warp is switched off by its main switch alone, leaving file.enable and the selection as they
// are. Blend and black level share one branch, since their property names differ only in the
// method part.
void BarcoPulseExporter::Disable(QString ipAddress, QString method)
{
    QJsonObject params;
    if (method == QLatin1String("warp")) {
        params.insert(QStringLiteral("property"), QStringLiteral("image.processing.warp.enable"));
        params.insert(QStringLiteral("value"), false);
    } else if (method == QLatin1String("blend") || method == QLatin1String("blacklevel")) {
        const QString area = QStringLiteral("image.processing.%1.").arg(method);
        // Mirrors the enable sequences: versions above 0 clear file.enable, the others set the
        // mode back from FILE to OFF.
        if (pulseVersion > 0) {
            params.insert(QStringLiteral("property"), area + QStringLiteral("file.enable"));
            params.insert(QStringLiteral("value"), false);
        } else {
            params.insert(QStringLiteral("property"), area + QStringLiteral("mode"));
            params.insert(QStringLiteral("value"), QStringLiteral("OFF"));
        }
    }
    if (params.isEmpty()) {
        // Still sent, with empty params; written out, as Qt would spread the empty object over two lines.
        sendRequest(ipAddress, method,
            QByteArrayLiteral(
                "{\n    \"id\": 1,\n    \"jsonrpc\": \"2.0\",\n    \"method\": \"property.set\",\n"
                "    \"params\": {}\n}\n"));
        return;
    }
    const QString property = params.value(QStringLiteral("property")).toString();
    sendRequest(ipAddress, property, deviceRequest(property, params.value(QStringLiteral("value"))));
}

// Only logs, at debug level. The slot gets no reply object, so it cannot change how the transfer
// goes on.
void BarcoPulseExporter::sslErrors(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors)
        qCDebug(lcExporters).noquote() << error.errorString();
}

// Returns true when everything asked for was done, which without sending is just the write. The
// fileName on disk stays fixed, while the name on the device is built from base, extension and
// suffix.
bool BarcoPulseExporter::deliver(const WUInfo& unit, bool send, const QString& folder,
    const QString& fileName, const std::function<bool(const QString&)>& write, const QString& base,
    const QString& extension, const QString& method)
{
    // A file that was not written now is never sent: the one on disk is from an earlier run.
    if (!write(QDir(folder).filePath(fileName)))
        return false;
    if (!send || !unit.upload)
        return true;
    const QString uploadName = calculateUploadFilename(base, extension);
    if (!upload(unit.ip, folder, fileName, uploadName, method)) {
        // The projector may hold an older file of that name; selecting it would show a stale correction.
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1 is not activated on the Barco Pulse projector %2, as its upload failed.")
                   .arg(uploadName, unit.ip);
        return false;
    }
    // Any method other than "warp" and "blend" ends in the black-level sequence, so a new method
    // needs a branch of its own.
    if (method == QLatin1String("warp"))
        return enableWarp(unit.ip, uploadName);
    if (method == QLatin1String("blend"))
        return enableBlend(unit.ip, uploadName);
    return enableBlacklevel(unit.ip, uploadName);
}

bool BarcoPulseExporter::run(SorelProject* project_)
{
    // Uploads serve events, so the user can start another export in the middle of this one; both
    // would write the same files.
    if (running) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Barco Pulse export is still running; the new export is not started.");
        return false;
    }
    if (!project_)
        return false;
    running = true;
    // Clears the flag on each way out, early returns and exceptions included; a flag left set
    // would refuse all later exports.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset { running };

    // A copy, so the indices into folders and units stay matched even if events served during an
    // upload change the project's list.
    const std::vector<ProjectorData> projectors = project_->projectors;
    // Blending, clipping and uniformity are not asked, as they only shape the alpha image. Nothing
    // to do counts as success, and no folder is created.
    if (projectors.empty() || !(warping || shading || bla))
        return true;
    bool ok = true;
    bool uploads = directUpload;
    // A bad suffix would spoil each upload name, so sending is dropped for the whole run with one
    // warning; the files are still written.
    if (uploads && unsafeUploadText(uploadSuffix)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The upload suffix \"%1\" holds a quote, a backslash, a slash or a control "
                              "character; nothing is uploaded.")
                   .arg(uploadSuffix);
        ok = false;
        uploads = false;
    }

    // Folders and units once per projector, with one warning each for what is left out.
    std::vector<QString> folders;
    std::vector<WUInfo> units;
    for (const ProjectorData& projector : projectors) {
        const QString folder = QDir(exportPath).absoluteFilePath(QString::number(projector.num));
        if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Could not create the folder %1; projector %2 is not exported.")
                       .arg(folder)
                       .arg(projector.num);
            // The empty entry keeps folders parallel to projectors; the loops below skip on it.
            folders.emplace_back();
            ok = false;
        } else {
            folders.push_back(folder);
        }
        // Looks at the stored row because unitFor has already cleared the flag in its copy. It
        // stops at the first match, the row unitFor takes as well.
        for (const WUInfo& stored : warpUnitInfos)
            if (stored.num == projector.num) {
                if (stored.outputRect.active && !validRect(stored.outputRect))
                    qCWarning(lcExporters).noquote()
                        << QStringLiteral("The output rectangle of projector %1 encloses nothing; it is "
                                          "exported without it.")
                               .arg(projector.num);
                break;
            }
        units.push_back(unitFor(projector.num));
        // Tested once here, since otherwise the same complaint would come up again for each of the
        // projector's files. Only sending is switched off; the files are still written.
        if (uploads && units.back().upload
            && !DeviceUpload::deviceUrl(units.back().ip, httpPort, QStringLiteral("/")).isValid()) {
            // deviceUrl has said why; a text that is no host reaches no device.
            units.back().upload = false;
            ok = false;
        }
    }

    if (warping) {
        for (size_t i = 0; i < projectors.size(); ++i) {
            if (folders[i].isEmpty())
                continue;
            const WarpGrid warp = generateWarping(project_, projectors[i]);
            if (warp.first.empty()) {
                qCWarning(lcExporters).noquote()
                    << QStringLiteral("Projector %1 has no warp function; no Warping.xml is written or sent.")
                           .arg(projectors[i].num);
                ok = false;
                continue;
            }
            const QByteArray geometry = BarcoGeometryFile::buildNormalised(warp.first, warp.second);
            // The &= evaluates deliver in any case, so an earlier failure does not keep later
            // projectors from being exported.
            ok &= deliver(
                units[i], uploads, folders[i], QStringLiteral("Warping.xml"),
                [&](const QString& path) { return WarpUnitFile::write(path, geometry); },
                QStringLiteral("Warping"), QStringLiteral("xml"), QStringLiteral("warp"));
        }
    }

    const auto flags = [&] {
        // Starts with all 16 bits set and clears one per switch that is off: 1 for blending, 2 for
        // clipping, 32 for uniformity. With all three off, 0xFFFF becomes 0xFFDC; the other bits
        // stay set.
        int f = 0xFFFF;
        if (!blending)
            f &= ~1;
        if (!clipping)
            f &= ~2;
        if (!uniformity)
            f &= ~32;
        return f;
    };
    // Without a rectangle or letterboxing the image was already made at raster size and needs no
    // border.
    const auto finish = [&](const cv::Mat& image, const WUInfo& unit) {
        return unit.outputRect.active || letterboxing ? centred(image, deviceRaster(unit)) : image;
    };

    if (shading) {
        for (size_t i = 0; i < projectors.size(); ++i) {
            if (folders[i].isEmpty())
                continue;
            const cv::Size size = imageSize(units[i], projectors[i]);
            cv::Mat grey;
            {
                // The inner block ends the override before deliver runs, so it is no longer in
                // place when an upload serves events.
                const ShadingOverride linear(*project_, false);
                const BlendGenerators& generators = BlendGenerators::current();
                const cv::Mat mask = mode == Mode2D
                    ? generators.projector2d(*project_, projectors[i].num, size.width, size.height, flags())
                    : generators.projector3d(
                        *project_, projectors[i].num, size.width, size.height, flags(), false);
                grey = ShadingGeneratorCV::color2Gray_32f(mask);
            }
            // Dithered first and centred afterwards, so the border consists of exact 16-bit zeros
            // and the dithering covers only the picture.
            const cv::Mat alpha = finish(ditheredAlpha(grey), units[i]);
            ok &= deliver(
                units[i], uploads, folders[i], QStringLiteral("alpha.png"),
                [&](const QString& path) { return WarpUnitFile::writeMat(path, alpha); },
                QStringLiteral("alpha"), QStringLiteral("png"), QStringLiteral("blend"));
        }
    }

    if (bla) {
        for (size_t i = 0; i < projectors.size(); ++i) {
            if (folders[i].isEmpty())
                continue;
            const cv::Size size = imageSize(units[i], projectors[i]);
            cv::Mat grey;
            {
                // Made with true here but with false for the alpha image, so the two overrides
                // cannot be merged into one around both loops.
                const ShadingOverride linear(*project_, true);
                grey = ShadingGeneratorCV::color2Gray_32f(BlendGenerators::current().blackLevel(
                    *project_, projectors[i].num, true, size.width, size.height, true));
            }
            cv::Mat levels;
            // No dithering here: convertTo rounds to the nearest level and saturates, so 0.25
            // gives 16383.75 and thus 16384, and values above 1 stay at 65535.
            grey.convertTo(levels, CV_16U, 65535.0);
            const cv::Mat beta = finish(levels, units[i]);
            ok &= deliver(
                units[i], uploads, folders[i], QStringLiteral("beta.png"),
                [&](const QString& path) { return WarpUnitFile::writeMat(path, beta); },
                QStringLiteral("beta"), QStringLiteral("png"), QStringLiteral("blacklevel"));
        }
    }
    return ok;
}
