/*
 * Writes one warp-map text file per projector and, with direct upload on, then serves the selected
 * units one after another: the file by FTP, the settings as framed commands over a TCP connection.
 * Warp points and blend mask are both computed from the project, by a generator chosen from the
 * mapping mode. The mask itself is never sent; four edge widths are measured on thin strips of it.
 * The write loop ends before the first unit is contacted and hands over the numbers of the
 * projectors whose map was written.
 */
#include "exporters/warpunits/BarcoHDXExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/DeviceCommandConnection.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "core/project/CredentialStore.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/BarcoHDXEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTcpSocket>

#include <functional>
#include <set>

using amath::Avec2;

namespace {

// Reading and writing the password must use the same kind, so a changed value would no longer find
// passwords stored earlier.
const QString kCredentialKind = QStringLiteral("BarcoHDX");

// The weights add up to 32 and the division truncates, so only pure white passes: blue at 254
// gives 8155 / 32 = 254.
bool isFull(QRgb pixel)
{
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) / 32 == 255;
}

} // namespace

BarcoHDXExporter::BarcoHDXExporter(QObject* parent, SorelProject* project, int mode)
    : BarcoExporter(parent, project, mode)
{
}

// The key is the absolute path of the project file, so a project that is moved or renamed looks up
// a different entry.
QString BarcoHDXExporter::credentialKey() const
{
    if (!project)
        return QString();
    return QFileInfo(QDir(project->projectFolder), project->projectFileName).absoluteFilePath();
}

void BarcoHDXExporter::setFtpUser(const QString& user)
{
    change(ftpUser, user);
}

void BarcoHDXExporter::setFtpPassword(const QString& password)
{
    change(ftpPassword, password);
}

void BarcoHDXExporter::readFromXML(qtXmlSettings& settings)
{
    BarcoExporter::readFromXML(settings);
    ftpUser = settings.getValue(QStringLiteral("ftp_user"), QString());
    QString stored;
    // A failed lookup clears the password, so one left from earlier settings is not carried over.
    ftpPassword = CredentialStore::read(credentialKey(), kCredentialKind, stored) ? stored : QString();
}

void BarcoHDXExporter::writeToXML(qtXmlSettings& settings)
{
    BarcoExporter::writeToXML(settings);
    settings.setValue(QStringLiteral("ftp_user"), ftpUser);
    CredentialStore::write(credentialKey(), kCredentialKind, ftpPassword);
}

QWidget* BarcoHDXExporter::getControlWidget()
{
    return new BarcoHDXEditor(this, nullptr);
}

bool BarcoHDXExporter::generateWarping(SorelProject* project_, int projectorNumber,
    std::vector<Avec2<double>>& mapped, std::vector<Avec2<double>>& grid)
{
    const ProjectorData projector = project_->getProjectorDataByNum(projectorNumber);
    const auto missing = [projectorNumber] {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Projector %1 has no warp function; its warp map is left out.")
                   .arg(projectorNumber);
        return false;
    };
    if (mode == Mode3D) {
        const math::Interpolation* function = project_->getTransformationCamToProj(projectorNumber);
        if (!function)
            return missing();
        // This generator takes grid before mapped, the one below mapped before grid; keep the
        // order when editing either call.
        WarpingGenerator::generateUVWarpingBasic(projector.dim_x, projector.dim_y, 0, function, grid, mapped,
            Avec2<double>(0, 0), Avec2<double>(1, 1));
        return true;
    }
    // The local copy has to stay alive through the generator call, which gets a bare pointer taken
    // from it.
    const MappingData mapping = project_->getMappingData(projectorNumber);
    if (!mapping.imageToProj)
        return missing();
    WarpingGenerator::generateVertexWarpingCutted(projector.dim_x, projector.dim_y,
        Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
        Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), mapped, grid,
        Avec2<double>(1, 1));
    return true;
}

cv::Mat BarcoHDXExporter::generateBlending(SorelProject* project_, int projectorNumber, int width, int height)
{
    const cv::Mat mask = mode == Mode2D
        ? ShadingGeneratorCV::generateBlendingCut2d(*project_, projectorNumber, width, height, 1)
        : ShadingGeneratorCV::generateBlendingCamera3d(*project_, projectorNumber, width, height, 1);
    return ShadingGeneratorCV::color2Gray_32f(mask);
}

// The points are normalised and scaled here: (0.5, 0.25) at 1920 x 1200 becomes "960.0", a tab and
// "300.0". The header takes its counts from the arguments, rows before columns, and not from the
// list, so mapped must hold columns x rows points.
QByteArray BarcoHDXExporter::warpMap(
    const std::vector<Avec2<double>>& mapped, int columns, int rows, int resX, int resY)
{
    QByteArray out;
    for (int value : { 0, rows, columns, resX, resY, resX, resY, 1, 1, 1, 1 })
        out += QByteArray::number(value) + '\n';
    for (const Avec2<double>& p : mapped)
        out += QByteArray::number(p.x * resX, 'f', 1) + '\t' + QByteArray::number(p.y * resY, 'f', 1) + '\n';
    return out;
}

// Renders the mask once at full width but one pixel high and once at full height but one pixel
// wide, so each index along a strip is a projector pixel.
BarcoHDXExporter::Ramps BarcoHDXExporter::measureRamps(SorelProject* project_, int projectorNumber)
{
    const ProjectorData projector = project_->getProjectorDataByNum(projectorNumber);
    const QImage h = ShadingGeneratorCV::convertToQImage(
        generateBlending(project_, projectorNumber, projector.res_x, 1), 0, false);
    const QImage v = ShadingGeneratorCV::convertToQImage(
        generateBlending(project_, projectorNumber, 1, projector.res_y), 0, false);
    // Returns the index of the first full pixel, which equals the number of dimmer ones before it:
    // with pixels 0 to 119 dimmed and 120 full, the width is 120. An empty strip or one without a
    // full pixel gives 0.
    const auto first = [](int count, const std::function<QRgb(int)>& at) {
        for (int i = 0; i < count; ++i)
            if (isFull(at(i)))
                return i;
        return 0;
    };
    Ramps ramps;
    ramps.left = first(h.width(), [&h](int i) { return h.pixel(i, 0); });
    ramps.right = first(h.width(), [&h](int i) { return h.pixel(h.width() - 1 - i, 0); });
    ramps.top = first(v.height(), [&v](int i) { return v.pixel(0, i); });
    ramps.bottom = first(v.height(), [&v](int i) { return v.pixel(0, v.height() - 1 - i); });
    return ramps;
}

bool BarcoHDXExporter::run(SorelProject* project_)
{
    bool ok = true;
    const QDir folder(exportPath);
    // Numbers of the projectors whose map this run wrote; the upload consults it so that an older
    // file of the same name in the folder is not sent.
    std::set<int> written;
    if (warping) {
        for (int i = 0; i < int(project_->projectors.size()); ++i) {
            const ProjectorData projector = project_->getProjectorDataAt(i);
            std::vector<Avec2<double>> mapped, grid;
            if (!generateWarping(project_, projector.num, mapped, grid)) {
                ok = false;
                continue;
            }
            const QString path = folder.filePath(QStringLiteral("warpmap_%1.txt").arg(projector.num));
            if (!WarpUnitFile::write(path,
                    warpMap(mapped, projector.dim_x, projector.dim_y, projector.res_x, projector.res_y))) {
                qCDebug(lcExporters) << "Failed to open file for writing.";
                ok = false;
                continue;
            }
            written.insert(projector.num);
        }
    }
    if (!directUpload)
        return ok;

    for (const WUInfo& entry : warpUnitInfos) {
        if (!entry.upload)
            continue;
        const QString where = QStringLiteral("%1:%2").arg(entry.ip).arg(hdxPort);
        DeviceCommandConnection connection(entry.ip, quint16(hdxPort), waits);
        if (!connection.isOpen()) {
            sorel::writeStandardOutput(QStringLiteral("Connection could not be established!"));
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The Barco HDX projector %1 could not be reached.").arg(where);
            ok = false;
            continue;
        }
        QTcpSocket& socket = connection.socket();
        const QString peer = QString::fromLocal8Bit(socket.peerName().toLocal8Bit());
        // Returns true only on an acknowledgement, so the && chains below stop at the first
        // command the unit does not take.
        const auto command = [&](const char* text, const QByteArray& bytes) {
            sorel::writeStandardOutput(QLatin1String(text) + peer + QStringLiteral("..."));
            return sendCommand(socket, bytes, waits);
        };
        const auto commandWithName = [&](const char* text, const QByteArray& bytes, const QString& name) {
            sorel::writeStandardOutput(QLatin1String(text) + peer + QStringLiteral("...") + name);
            return sendCommand(socket, bytes, waits);
        };
        // This unit's own state: a failure stops its commands and no other unit's.
        bool unitOk = true;
        if (warping) {
            const QString name = QStringLiteral("warpmap_%1.txt").arg(entry.num);
            // The order matters: the file has to be on the unit before the commands switch warping
            // on and name it. The explicit lengths keep the zero bytes inside the commands, where
            // a plain literal would end at the first one. The file name is sent with a closing
            // zero byte.
            unitOk = written.count(entry.num)
                && uploadFile(folder.filePath(name), entry.ip, name, ftpUser, ftpPassword, ftpPort)
                && command("Set warp status on BARCO: ", QByteArray("\x20\xA1\x00\x02", 4))
                && commandWithName("Set warp file on BARCO: ",
                    QByteArray("\x20\xA1\x80", 3) + name.toLocal8Bit() + '\0', name);
        } else {
            unitOk = command("Set warp status on BARCO: ", QByteArray("\x20\xA1\x00\x00", 4));
        }
        // A failed warp step skips both blending branches, so that unit gets no further command.
        if (unitOk && shading) {
            const Ramps ramps = measureRamps(project_, entry.num);
            // The width goes out as two bytes, high byte first: 300 is sent as 01 2C. The edge
            // numbers are 0 top, 1 bottom, 2 left and 3 right.
            const auto size = [&](int edge, int width) {
                return command("Set soft edge size on BARCO: ",
                    QByteArray("\x20\x83", 2) + char(edge) + char((width >> 8) & 0xFF) + char(width & 0xFF));
            };
            unitOk = command("Set blending status on BARCO: ", QByteArray("\x20\x82\x01", 3))
                && size(0, ramps.top) && size(1, ramps.bottom) && size(2, ramps.left) && size(3, ramps.right);
        } else if (unitOk) {
            unitOk = command("Set blending status on BARCO: ", QByteArray("\x20\x82\x00", 3));
        }
        // One warning covers the unit whichever step failed, and the loop goes on with the next.
        if (!unitOk) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The Barco HDX projector %1 did not take everything.").arg(where);
            ok = false;
        }
    }
    return ok;
}
