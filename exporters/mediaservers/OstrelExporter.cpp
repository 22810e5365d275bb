/*
 * Writes warp tables and optional blend and black-level images for the projectors, uploads them
 * over FTP and then tells the clients over OSC to use them. run() passes files to startUpload(),
 * which queues them; startQueued() runs one transfer per client, and uploadFinished() books the
 * result and starts the next. ExportState counts what is outstanding for the latest export, and
 * the last countDown() emits activateCorrection, which leads to activateRemoteCorrection(). A
 * projector's number is its index in warpUnitInfos; incompleteUnits collects the numbers of those
 * that lack a file.
 */
#include "exporters/mediaservers/OstrelExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/UdpAcknowledgedTransmitSocket.h"
#include "core/project/CredentialStore.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/ServerUrl.h"
#include "exporters/mediaservers/widgets/OstrelEditor.h"

#include <osc/OscOutboundPacketStream.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

using amath::Avec2;

namespace {

// What the server answered, from Qt's error text, which quotes the URL with its login first.
QString ostrelServerReply(const QNetworkReply& reply, const QUrl& url)
{
    QString text = reply.errorString();
    // Everything up to the end of the quoted URL is cut off. This has to come before the masking
    // below, since a URL with its password replaced would no longer match.
    for (const QString& quoted : { reply.url().toString(), url.toString() }) {
        const int at = quoted.isEmpty() ? -1 : text.indexOf(quoted);
        if (at >= 0)
            text = text.mid(at + quoted.size());
    }
    // Covers a password that the remaining text still repeats outside the URL.
    if (!url.password().isEmpty())
        text.replace(url.password(), QStringLiteral("***"));
    // Keeps the last line and strips the colon left by the cut: ": 550 Denied" becomes "550
    // Denied".
    text = text.section(QLatin1Char('\n'), -1).trimmed();
    while (text.startsWith(QLatin1Char(':')))
        text = text.mid(1).trimmed();
    return text;
}

// A failed upload in words, as the warp units' FTP uploads say it, with the server's reply.
QString ostrelFailureText(const QNetworkReply& reply, const QUrl& url)
{
    // The path without its last part: "/show/a.csv" gives "/show", while "/a.csv" gives an empty
    // text, which is shown as "/".
    const QString folder = url.path().section(QLatin1Char('/'), 0, -2);
    QString words;
    switch (reply.error()) {
    case QNetworkReply::AuthenticationRequiredError:
        words = QStringLiteral("the server refused the login for user %1")
                    .arg(url.userName().isEmpty() ? QStringLiteral("anonymous") : url.userName());
        break;
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
        words = QStringLiteral("the server refused the folder %1 or the file in it")
                    .arg(folder.isEmpty() ? QStringLiteral("/") : folder);
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        words = QStringLiteral("no FTP server answers at %1:%2").arg(url.host()).arg(url.port(21));
        break;
    case QNetworkReply::RemoteHostClosedError:
        words = QStringLiteral("the server closed the connection");
        break;
    case QNetworkReply::TimeoutError:
    // The abort() in abortStalled() arrives as this error, so it is worded like a timeout.
    case QNetworkReply::OperationCanceledError:
        words = QStringLiteral("the server gave no answer in time");
        break;
    default:
        words = QStringLiteral("network error %1").arg(int(reply.error()));
        break;
    }
    const QString answer = ostrelServerReply(reply, url);
    return answer.isEmpty() ? words + QLatin1Char('.')
                            : QStringLiteral("%1 (the server's reply: %2).").arg(words, answer);
}

// Reading, writing and removing must use the same kind; another text here would leave passwords
// stored earlier unfound.
const QString kCredentialKind = QStringLiteral("ftpPassword");

} // namespace

OstrelExporter::OstrelExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
    , network(new QNetworkAccessManager(this))
{
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
    connect(network, &QNetworkAccessManager::finished, this, &OstrelExporter::uploadFinished);
    connect(this, &OstrelExporter::activateCorrection, this, &OstrelExporter::activateRemoteCorrection);
    if (project_)
        connect(project_, &SorelProjectBase::databaseChanged, this, &OstrelExporter::onProjectorCountChanged);
    stallTimer.setSingleShot(true);
    connect(&stallTimer, &QTimer::timeout, this, &OstrelExporter::abortStalled);
    // The signal reports later changes; this call fits the unit table to the projectors already
    // there.
    onProjectorCountChanged();
}

OstrelExporter::~OstrelExporter()
{
    stallTimer.stop();
    // The manager aborts its replies when it goes; by then this object's slots must be out of reach.
    disconnect(network, nullptr, this, nullptr);
    for (auto it = replies.constBegin(); it != replies.constEnd(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    if (pendingUploads() > 0)
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Ostrel exporter is closed with %1 uploads under way; they are aborted "
                              "and no client is told to activate.")
                   .arg(pendingUploads());
    // Queued files have no parent yet and are deleted by hand; those of running transfers belong
    // to their reply.
    for (const Transfer& waiting : queued)
        delete waiting.file;
    // Deleted here and not left to ~QObject, which would delete it as a child after the members of
    // this class are gone.
    delete network;
}

void OstrelExporter::setExportPath(QString newValue)
{
    change(exportPath, newValue);
}
void OstrelExporter::setShadingEnabled(bool value)
{
    change(shading, value);
}
void OstrelExporter::setBlendingEnabled(bool value)
{
    change(blending, value);
}
void OstrelExporter::setClippingEnabled(bool value)
{
    change(clipping, value);
}
void OstrelExporter::setUniformityEnabled(bool value)
{
    change(uniformity, value);
}
void OstrelExporter::setBlackLevelAdjust(bool value)
{
    change(blackLevelAdjust, value);
}
void OstrelExporter::setFtpUpload(bool value)
{
    change(ftpUpload, value);
}
void OstrelExporter::setFtpActivate(bool value)
{
    change(ftpActivate, value);
}
void OstrelExporter::setFtpPort(int value)
{
    change(ftpPort, value);
}
void OstrelExporter::setFtpRemoteFolder(QString newValue)
{
    change(ftpRemoteFolder, newValue);
}
void OstrelExporter::setFtpUser(const QString& user)
{
    change(ftpUser, user);
}
void OstrelExporter::setFtpPassword(const QString& password)
{
    change(ftpPassword, password);
}

// The three values make up one setting: one settingsChanged for all of them, none when nothing
// differs. The size is kept while the override is off; run() then takes the projector's own
// resolution.
void OstrelExporter::setExportResolution(bool override, int width, int height)
{
    if (override == overrideResolution && width == resX && height == resY)
        return;
    overrideResolution = override;
    resX = width;
    resY = height;
    emit settingsChanged();
}

// The result tells whether the index lies in the table, not whether the entry differed from the
// old one.
bool OstrelExporter::setWarpUnitInfo(int index, const WUInfo& entry)
{
    if (index < 0 || index >= int(warpUnitInfos.size()))
        return false;
    change(warpUnitInfos[size_t(index)], entry);
    return true;
}

void OstrelExporter::onProjectorCountChanged()
{
    if (followProjectorCount(warpUnitInfos, project, [](WUInfo&, const ProjectorData&) {}))
        emit settingsChanged();
}

// An empty key means that no password can be stored: readFromXML() then clears the password and
// writeToXML() leaves the store alone.
QString OstrelExporter::credentialKey() const
{
    return ServerUrl::credentialKey(project, getTypeName());
}

// Assigns the fields directly and emits no settingsChanged itself. The password is not part of the
// XML but comes from the credential store; when none is found it is cleared, so that one from
// settings loaded earlier does not stay in use.
void OstrelExporter::readFromXML(qtXmlSettings& settings)
{
    const auto on
        = [&](const char* key, int fallback) { return settings.getValue(QLatin1String(key), fallback) != 0; };
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    shading = on("shading", 1);
    blending = on("blending", 1);
    clipping = on("clipping", 1);
    uniformity = on("uniformity", 1);
    blackLevelAdjust = on("blackLevelAdjust", 0);
    overrideResolution = on("override_export_resolution", 0);
    resX = settings.getValue(QStringLiteral("res_x"), 0);
    resY = settings.getValue(QStringLiteral("res_y"), 0);
    ftpUpload = on("ftpUpload", 0);
    ftpActivate = on("ftpActivate", 0);
    ftpRemoteFolder = settings.getValue(QStringLiteral("ftpRemoteFolder"), QString());
    ftpPort = settings.getValue(QStringLiteral("ftpPort"), 21);
    ftpUser = settings.getValue(QStringLiteral("ftpUser"), QString());
    QString stored;
    const QString key = credentialKey();
    ftpPassword = !key.isEmpty() && CredentialStore::read(key, kCredentialKind, stored) ? stored : QString();
    // Without the tag the present table stays. With it, the rows replace the table in file order,
    // because the position is the projector number; the file's row count is taken as it is.
    if (settings.tagExists(QStringLiteral("wus"))) {
        warpUnitInfos.clear();
        readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
            WUInfo entry;
            entry.ip = e.attribute(QStringLiteral("ip"), entry.ip);
            // A row without this attribute uploads, and one without oscPort gets port 13000.
            entry.upload
                = qtXmlSettings::parseInt(e.attribute(QStringLiteral("upload"), QStringLiteral("1"))) != 0;
            entry.oscPort
                = qtXmlSettings::parseInt(e.attribute(QStringLiteral("oscPort"), QStringLiteral("13000")));
            warpUnitInfos.push_back(entry);
        });
    }
}

void OstrelExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("shading"), shading);
    settings.setValue(QStringLiteral("blending"), blending);
    settings.setValue(QStringLiteral("clipping"), clipping);
    settings.setValue(QStringLiteral("uniformity"), uniformity);
    settings.setValue(QStringLiteral("blackLevelAdjust"), blackLevelAdjust);
    settings.setValue(QStringLiteral("override_export_resolution"), overrideResolution);
    settings.writeTag(QStringLiteral("res_x"), QString::number(resX));
    settings.writeTag(QStringLiteral("res_y"), QString::number(resY));
    settings.setValue(QStringLiteral("ftpUpload"), ftpUpload);
    settings.setValue(QStringLiteral("ftpActivate"), ftpActivate);
    settings.writeTag(QStringLiteral("ftpRemoteFolder"), ftpRemoteFolder);
    settings.writeTag(QStringLiteral("ftpPort"), QString::number(ftpPort));
    settings.writeTag(QStringLiteral("ftpUser"), ftpUser);
    const QString key = credentialKey();
    // An emptied password is removed from the store, so it does not come back at the next load.
    if (!key.isEmpty()) {
        if (ftpPassword.isEmpty())
            CredentialStore::remove(key, kCredentialKind);
        else
            CredentialStore::write(key, kCredentialKind, ftpPassword);
    }
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [](QDomElement& e, const WUInfo& entry) {
            e.setAttribute(QStringLiteral("ip"), entry.ip);
            e.setAttribute(QStringLiteral("upload"), QString::number(int(entry.upload)));
            e.setAttribute(QStringLiteral("oscPort"), QString::number(entry.oscPort));
        });
}

QWidget* OstrelExporter::getControlWidget()
{
    auto* editor = new OstrelEditor(this, nullptr);
    // Takes away the control alone: a blackLevelAdjust read from the XML or set by code still
    // takes effect in run().
    editor->hideBlackLevelAdjust();
    return editor;
}

// The pointer leads into the vector and becomes invalid once the table is resized or reloaded.
// Null stands for a projector without an entry, which callers must expect.
const OstrelExporter::WUInfo* OstrelExporter::unitOf(int projectorNumber) const
{
    if (projectorNumber < 0 || projectorNumber >= int(warpUnitInfos.size()))
        return nullptr;
    return &warpUnitInfos[size_t(projectorNumber)];
}

// Writes warp tables, then blend images, then black-level images, and queues uploads as it goes.
// The result is false when a file was not written, an upload could not be queued or, with uploads
// on, a projector has no unit entry. Transfers that fail later no longer affect it; they show up
// in the log and in incompleteUnits. Cancel at the question returns before the state of an earlier
// export is touched.
bool OstrelExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    SorelProject& p = *project_;
    const std::vector<ProjectorData> records = p.projectors;

    std::vector<MappingData> mappings;
    if (mode == Mode2D) {
        bool asked = false;
        // Runs on after the question has been asked, because the warp loop below reads mappings[i]
        // for records[i]. A break would leave mappings shorter than records.
        for (const ProjectorData& record : records) {
            mappings.push_back(p.getMappingData(record.num));
            if (asked || mappings.back().angle == 0.0)
                continue;
            asked = true;
            const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Warning,
                tr("Ostrel Exporter"),
                tr("Cutting rectangles must be unrotated and well aligned with display layout for Ostrel to "
                   "warp desktop properly.\nUse Extras->Layout Cutting Rectangles to fix this problem.\n"
                   "Alternatively the use of cutting must be disabled at all.\nUse Extras->Layout Cutting "
                   "Rectangles... with 100% overlap for this option.\nDo you want continue export?"),
                UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel);
            if (answer != UserPrompt::Ok)
                return false;
        }
    }

    // A new export: transfers of earlier ones still finish, but count only for their own export.
    current = ExportState();
    current.id = nextExportId++;
    // The 1 stands for run() itself and is taken back at its end, so uploads that finish early
    // cannot set off the activation. With two files the count goes 1, 2, 3, drops to 2 when run()
    // ends and reaches 0 after both transfers.
    current.pending = ftpUpload ? 1 : 0;
    exportProject = project_;
    if (ftpUpload)
        emit updateProgressBar(0);

    bool ok = true;
    // Reported here once per projector, because deliver() passes over a missing unit silently.
    if (ftpUpload)
        for (const ProjectorData& record : records)
            if (!unitOf(record.num)) {
                qCWarning(lcExporters).noquote()
                    << QStringLiteral("Projector %1 has no entry in the Ostrel unit table; its files are "
                                      "written but neither uploaded nor activated.")
                           .arg(record.num);
                ok = false;
            }

    // Only a file this run wrote is uploaded; a unit missing one is not activated.
    const auto deliver = [&](const ProjectorData& record, const QString& path, bool written) {
        const WUInfo* unit = unitOf(record.num);
        // Tested before the upload settings, so a failed file makes run() return false even when
        // nothing is to be uploaded.
        if (!written) {
            ok = false;
            current.incompleteUnits.insert(record.num);
            return;
        }
        // No upload is wanted or possible here; the file is written and the unit is not marked as
        // incomplete.
        if (!ftpUpload || !unit || !unit->upload)
            return;
        if (!startUpload(path, record.num)) {
            ok = false;
            current.incompleteUnits.insert(record.num);
        }
    };
    const QString folder = exportPath;

    for (size_t i = 0; i < records.size(); ++i) {
        const ProjectorData& record = records[i];
        const QString path = ExportFile::path(folder, QStringLiteral("warpmap_%1.csv"), record.num);
        std::vector<Avec2<double>> grid, mapped;
        // 3D uses the projector's grid size; 2D replaces it with that of the cutting rectangle.
        int columns = record.dim_x, rows = record.dim_y;
        bool sampled = false;
        if (mode == Mode2D) {
            const MappingData& data = mappings[i];
            columns = data.gridColumns;
            rows = data.gridRows;
            if (data.projToImage && columns > 0 && rows > 0) {
                WarpingGenerator::generateUVWarpingCutted(columns, rows,
                    Avec2<double>(data.centreX, data.centreY), data.angle,
                    Avec2<double>(data.width, data.height), data.projToImage.get(), grid, mapped,
                    Avec2<double>(0, 0), Avec2<double>(1, 1));
                sampled = true;
            }
        } else if (const math::Interpolation* function = p.getTransformationProjToCam(record.num)) {
            if (columns > 0 && rows > 0) {
                WarpingGenerator::generateUVWarpingBasic(
                    columns, rows, 0, function, grid, mapped, Avec2<double>(0, 0), Avec2<double>(1, 1));
                sampled = true;
            }
        }
        // Nothing is sampled when the warp function is missing or a side of the grid is not
        // positive. A file of an earlier run may still lie at this path; passing false keeps it
        // from being uploaded as if it were new.
        if (!sampled) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function or grid; %2 is not written.")
                       .arg(record.num)
                       .arg(path);
            deliver(record, path, false);
            continue;
        }
        const bool written = GenericExporter::writeWarpingCSV(path, grid, mapped, columns, rows);
        if (!written)
            qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(path);
        deliver(record, path, written);
    }

    const BlendGenerators& generators = BlendGenerators::current();
    // The override applies to the images; the warp tables keep their grid size.
    const auto width = [&](const ProjectorData& r) { return overrideResolution ? resX : r.res_x; };
    const auto height = [&](const ProjectorData& r) { return overrideResolution ? resY : r.res_y; };
    if (shading) {
        const int options = BlendGenerators::flags(blending, clipping, uniformity);
        for (const ProjectorData& record : records) {
            const cv::Mat mask = mode == Mode2D
                ? generators.projector2d(p, record.num, width(record), height(record), options)
                : generators.projector3d(p, record.num, width(record), height(record), options, false);
            // saveBlendImage() gets the name without its extension and deliver() the full path.
            // Both must spell the same file, because startUpload() opens that path.
            deliver(record, ExportFile::path(folder, QStringLiteral("blending_%1.png"), record.num),
                ShadingGeneratorCV::saveBlendImage(
                    mask, folder, QStringLiteral("blending_%1").arg(record.num), 1));
        }
    }
    // Does not depend on shading: black-level images can be written without blend images.
    if (blackLevelAdjust)
        for (const ProjectorData& record : records) {
            const cv::Mat mask
                = generators.blackLevel(p, record.num, true, width(record), height(record), true);
            deliver(record, ExportFile::path(folder, QStringLiteral("blackLevelAdjust_%1.png"), record.num),
                ShadingGeneratorCV::saveBlendImage(
                    mask, folder, QStringLiteral("blackLevelAdjust_%1").arg(record.num), 1));
        }

    // Gives back run()'s own count. With no upload pending, this emits activateCorrection at once.
    if (ftpUpload)
        countDown(current.id);
    return ok;
}

// Returns an invalid URL for a host or port that cannot be used, which startUpload() takes as a
// refusal. The login is set decoded like the path, so a '%' is an ordinary character: "a%41" stays
// as typed and does not turn into "aA".
QUrl OstrelExporter::uploadUrl(const QString& host, int port, const QString& folder, const QString& fileName,
    const QString& user, const QString& password)
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || port < 1 || port > 65535) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Ostrel client address \"%1\" port %2 is no FTP host; %3 is not uploaded.")
                   .arg(host)
                   .arg(port)
                   .arg(fileName);
        return QUrl();
    }
    url.setPort(port);
    // Decoded, so a '#' or '?' of the folder stays part of the path.
    url.setPath(QStringLiteral("/") + folder + QStringLiteral("/") + fileName, QUrl::DecodedMode);
    url.setUserName(user, QUrl::DecodedMode);
    url.setPassword(password, QUrl::DecodedMode);
    return url;
}

// Finds the unit by its address; if two entries share one, the file is booked on the first. The
// upload joins the current export's count, so activateCorrection follows when it ends and nothing
// else is pending.
bool OstrelExporter::uploadFile(QString localFileName, QString targetIP)
{
    const auto unit = std::find_if(warpUnitInfos.begin(), warpUnitInfos.end(),
        [&](const WUInfo& entry) { return entry.ip == targetIP; });
    if (unit == warpUnitInfos.end()) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("\"%1\" is no Ostrel unit's address; %2 is not uploaded.")
                   .arg(targetIP, QFileInfo(localFileName).fileName());
        return false;
    }
    return startUpload(localFileName, int(unit - warpUnitInfos.begin()));
}

// The unit must be a valid index; both callers see to that. A failed check returns before anything
// is queued or counted, so a refusal leaves pending and the byte total as they were.
bool OstrelExporter::startUpload(const QString& localFileName, int unit)
{
    const QString targetIP = warpUnitInfos[size_t(unit)].ip;
    const QString fileName = QFileInfo(localFileName).fileName();
    Transfer transfer;
    transfer.url = uploadUrl(targetIP, ftpPort, ftpRemoteFolder, fileName, ftpUser, ftpPassword);
    if (!transfer.url.isValid())
        return false;
    // Held by the unique_ptr until the checks are done. release() then passes the file to the
    // queue entry, and whoever removes that entry must delete the file or give it to a reply.
    auto file = std::make_unique<QFile>(localFileName);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1 cannot be read; it is not uploaded to %2.").arg(localFileName, targetIP);
        return false;
    }
    transfer.exportId = current.id;
    transfer.unit = unit;
    transfer.host = targetIP;
    transfer.fileName = fileName;
    transfer.size = file->size();
    transfer.file = file.release();
    queued.push_back(transfer);
    // Counted before the start, so a transfer under way is already part of pending when its result
    // comes in.
    ++current.pending;
    current.bytesTotal += transfer.size;
    uploadProgress(current.bytesSent, current.bytesTotal);
    startQueued();
    return true;
}

// Walks the queue from the front and starts the first waiting file of a client that has none
// running. A queue of A1, A2, B1 starts A1 and B1; A2 waits until uploadFinished() calls here
// again.
void OstrelExporter::startQueued()
{
    QSet<QString> busy;
    for (const Transfer& running : qAsConst(replies))
        busy.insert(running.host);
    // One transfer per client at a time: Qt leaves requests queued behind a failed one waiting forever.
    for (auto it = queued.begin(); it != queued.end();) {
        if (busy.contains(it->host)) {
            ++it;
            continue;
        }
        busy.insert(it->host);
        Transfer transfer = *it;
        it = queued.erase(it);
        QNetworkReply* reply = network->put(QNetworkRequest(transfer.url), transfer.file);
        // The file has to stay open while put() sends it, so it becomes a child of the reply and
        // is deleted with it. Clearing the pointer in the entry keeps it from being deleted twice.
        transfer.file->setParent(reply);
        transfer.file = nullptr;
        // Entered before any signal can arrive: transferProgress() and uploadFinished() ignore a
        // reply that is not in this table.
        replies.insert(reply, transfer);
        connect(reply, &QNetworkReply::uploadProgress, this,
            [this, reply](qint64 sent, qint64) { transferProgress(reply, sent); });
        if (!stallTimer.isActive())
            stallTimer.start(stallTimeoutMs);
    }
}

// Removes the waiting files of one client, those of older exports included. Only files of the
// current export are marked and counted down, as older ones no longer have a count.
void OstrelExporter::dropQueued(const QString& host)
{
    int dropped = 0;
    for (auto it = queued.begin(); it != queued.end();) {
        if (it->host != host) {
            ++it;
            continue;
        }
        const Transfer transfer = *it;
        it = queued.erase(it);
        delete transfer.file;
        ++dropped;
        if (transfer.exportId == current.id) {
            // Marked before counting, because the last count sets off the activation at once and
            // that reads incompleteUnits.
            current.incompleteUnits.insert(transfer.unit);
            countDown(transfer.exportId);
        }
    }
    if (dropped > 0)
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The %1 further uploads to the Ostrel client %2 are dropped.")
                   .arg(dropped)
                   .arg(host);
}

// The reported figure is the sum so far, so the growth since the last one is added: 400, 300 and
// 700 add 400, 0 and 300. It is capped at the file size, which keeps the rest added by
// uploadFinished() from going negative.
void OstrelExporter::transferProgress(QNetworkReply* reply, qint64 sent)
{
    const auto it = replies.find(reply);
    if (it == replies.end())
        return;
    // Progress of one transfer restarts the clock for all; abortStalled() runs when none has moved
    // for the whole interval.
    stallTimer.start(stallTimeoutMs);
    sent = std::min(sent, it->size);
    if (it->exportId == current.id && sent > it->sent) {
        current.bytesSent += sent - it->sent;
        uploadProgress(current.bytesSent, current.bytesTotal);
    }
    it->sent = std::max(it->sent, sent);
}

// Ends a transfer, whether it succeeded, failed or was aborted. The entry leaves replies first,
// which frees the client for startQueued(). Failures are marked and waiting files dropped next,
// and the count comes after that, so the activation sees the full list of incomplete units.
void OstrelExporter::uploadFinished(QNetworkReply* reply)
{
    const auto it = replies.find(reply);
    if (it == replies.end())
        return;
    const Transfer transfer = *it;
    replies.erase(it);
    // The deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    const bool mine = transfer.exportId == current.id;
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The upload of %1 to the Ostrel client %2 failed: %3")
                   .arg(transfer.fileName, transfer.host, ostrelFailureText(*reply, transfer.url));
        if (mine)
            current.incompleteUnits.insert(transfer.unit);
    }
    if (mine) {
        // The rest is booked even after a failure, so the bar moves on: with 700 of 1000 bytes
        // sent, 300 are added.
        current.bytesSent += transfer.size - transfer.sent;
        uploadProgress(current.bytesSent, current.bytesTotal);
    }
    // A refused login or an unreachable client refuses the files after it as well; asking again
    // could lock the account.
    switch (error) {
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        dropQueued(transfer.host);
        break;
    default:
        break;
    }
    // This transfer's own count is held until dropQueued() is done, so files dropped along with it
    // are marked before it is given back.
    if (mine)
        countDown(transfer.exportId);
    startQueued();
    if (replies.isEmpty())
        stallTimer.stop();
    else
        stallTimer.start(stallTimeoutMs);
}

// Counts for an older export are ignored: once a newer run() has begun, the older one no longer
// leads to an activation. At 0 the signal goes out inside this call, so the state must be complete
// before the last count.
void OstrelExporter::countDown(int exportId)
{
    if (exportId != current.id || current.pending <= 0)
        return;
    if (--current.pending == 0)
        emit activateCorrection(exportProject);
}

void OstrelExporter::abortStalled()
{
    if (replies.isEmpty())
        return;
    qCWarning(lcExporters).noquote() << QStringLiteral(
        "No Ostrel upload moved for %1 ms; the %2 running are aborted.")
                                            .arg(stallTimeoutMs)
                                            .arg(replies.size());
    // abort() reaches uploadFinished() before it returns, and that removes entries from replies.
    // Hence the copied key list and the check for replies that are already gone. The files still
    // waiting for an aborted client are dropped on the way.
    const QList<QNetworkReply*> running = replies.keys();
    for (QNetworkReply* reply : running)
        if (replies.contains(reply))
            reply->abort();
}

// Multiplied before dividing, as integer division would otherwise give 0 until the end: 512 of
// 2048 is 25. A total of 0, as with nothing but empty files, shows 0.
void OstrelExporter::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    emit updateProgressBar(bytesTotal == 0 ? 0 : int(bytesSent * 100 / bytesTotal));
}

// Builds the OSC packet in a fixed buffer and returns a copy that outlives it. An empty result
// means that the folder did not fit into kPacketSize; a real message holds at least its address,
// so the two cannot be confused.
QByteArray OstrelExporter::activationMessage(const QString& folder)
{
    std::array<char, kPacketSize> buffer {};
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    const QByteArray text = folder.toLocal8Bit();
    try {
        stream << osc::BeginMessage("/activateCorrectionPath") << text.constData() << osc::EndMessage;
    } catch (const osc::OutOfBufferMemoryException&) {
        return QByteArray();
    }
    return QByteArray(stream.Data(), int(stream.Size()));
}

// Tells the clients to use the uploaded files. It reads current.incompleteUnits, so the project
// must be that of the current export, which is what countDown() passes. A problem with one client
// skips that client and goes on with the next.
void OstrelExporter::activateRemoteCorrection(SorelProject* project_)
{
    if (!ftpActivate || !project_ || project_->projectors.empty())
        return;
    // The same message goes to all clients, so one that does not fit ends the activation as a
    // whole.
    const QByteArray message = activationMessage(ftpRemoteFolder);
    if (message.isEmpty()) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The remote folder (%1 characters) does not fit into an activation message "
                              "of %2 bytes; no Ostrel client is told to activate.")
                   .arg(ftpRemoteFolder.size())
                   .arg(kPacketSize);
        return;
    }
    for (const ProjectorData& record : project_->projectors) {
        const WUInfo* unit = unitOf(record.num);
        if (!unit)
            continue; // warned by the run
        // A client that lacks a file could end up combining new files with old ones, so it is left
        // as it is while the others go ahead.
        if (current.incompleteUnits.contains(record.num)) {
            qCWarning(lcExporters).noquote() << QStringLiteral(
                "The Ostrel client %1 of projector %2 lacks files of this export; it is not "
                "told to activate.")
                                                    .arg(unit->ip)
                                                    .arg(record.num);
            continue;
        }
        if (unit->oscPort < 1 || unit->oscPort > 65535) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The OSC port %1 of the Ostrel client %2 (projector %3) is no port; it is "
                                  "not told to activate.")
                       .arg(unit->oscPort)
                       .arg(unit->ip)
                       .arg(record.num);
            continue;
        }
        // Refuses unresolvable names and 0.0.0.0 with a warning of its own.
        const std::shared_ptr<UdpAcknowledgedTransmitSocket> socket = UdpAcknowledgedTransmitSocket::open(
            unit->ip.toLocal8Bit().toStdString(), unit->oscPort, record.num);
        if (!socket)
            continue;
        // oscpack drops send()'s result; errno is its only trace.
        errno = 0;
        socket->Send(message.constData(), size_t(message.size()));
        // Saved at once, because the logging calls below can change errno. A 0 means that the
        // local send reported no error, not that the client has received the message.
        const int error = errno;
        if (error != 0)
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The activation message to the Ostrel client %1:%2 (projector %3) was not "
                                  "sent: %4")
                       .arg(unit->ip)
                       .arg(unit->oscPort)
                       .arg(record.num)
                       .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}
