/*
 * Supplies the separate steps that turn a project into a Tarvik project: judging the chosen file,
 * adding paddings to a loaded document, finding the camera database, copying calibrations between
 * two databases and copying mask images. The caller runs them and opens the databases. Steps that
 * take a document share its reading position; copyPaddings and cameraDatabaseName return to the
 * root first, so neither depends on where an earlier reader stopped.
 */
#include "ui/wizard/TarvikConversion.h"

#include "core/camera/CameraCalibration.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"
#include "core/database/DbCamera.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tarvikconversion {

namespace {

// Each side serves for both tag names: "left" reads "padding:left" and writes
// "padding:tarvik:left".
const char* const kPaddings[] = { "top", "bottom", "left", "right" };

QString tr(const char* text)
{
    return QCoreApplication::translate("TarvikConversion", text);
}

// The two camera models differ only in their parameter struct and in the DbCamera functions that
// read and add it, so these come in as a type and two member pointers. Returns false before
// anything is written when the source has no calibration of this model for the pair.
template <typename Param, typename Read, typename Add>
bool copyModel(DbCamera& source, DbCamera& target, const std::string& serial, const std::string& lens,
    Read read, Add add)
{
    std::string type, calDate, level, author;
    Param param {};
    if (!(source.*read)(serial, lens, type, param, calDate, level, author))
        return false;
    CameraCalibration::TcamParam camParam {};
    int typeId = 0, subTypeId = 0, mode = 0;
    // The param row is looked up by the type from the calibration read above. If the source has
    // none, the calibration is copied without it.
    if (source.getParam(type, camParam, typeId, subTypeId, mode))
        target.addParam(type, camParam, typeId, subTypeId, mode);
    (target.*add)(serial, lens, type, param, calDate, level, author);
    return true;
}

} // namespace

bool loadPlain(qtXmlSettings& document, const QString& projectFile)
{
    return document.loadFile(projectFile, false, false);
}

// The first match decides: a project that holds the camera tag and also has a "tarvik" folder is
// reported as AlreadyTarvik. The caller can therefore take HasTarvikFolder to mean that the other
// checks passed.
FileCheck checkProjectFile(const QString& projectFile)
{
    qtXmlSettings document;
    if (!loadPlain(document, projectFile))
        return FileCheck::Unreadable;
    if (document.tagExists(QStringLiteral("Kestrel:CAMERAS_TARVIK")))
        return FileCheck::AlreadyTarvik;
    const QDir folder = QFileInfo(projectFile).absoluteDir();
    if (QFileInfo::exists(folder.filePath(QStringLiteral("config_tarvik.xml"))))
        return FileCheck::AlreadyConverted;
    // A link named "tarvik" counts too: it is refused when the replacement is checked.
    const QFileInfo tarvik(folder.filePath(QStringLiteral("tarvik")));
    // exists() follows links and is false for a broken one, hence the separate link test.
    if (tarvik.exists() || tarvik.isSymLink())
        return FileCheck::HasTarvikFolder;
    return FileCheck::Convertible;
}

QString refusalText(FileCheck check)
{
    // There is no default label, so a compiler with switch warnings can report a new FileCheck
    // value that has no text yet.
    switch (check) {
    case FileCheck::Unreadable:
        return QStringLiteral("Unable to read project file. \n Please select another project file.");
    case FileCheck::AlreadyTarvik:
        return QStringLiteral(
            "The project configuration already contains tarvik information. \n Please select another project "
            "file.");
    case FileCheck::AlreadyConverted:
        return QStringLiteral("The project was already converted to config_tarvik.xml. \n Please select "
                              "another project file.");
    case FileCheck::Convertible:
    case FileCheck::HasTarvikFolder:
        break;
    }
    return {};
}

int copyPaddings(qtXmlSettings& document)
{
    document.toRoot();
    int copied = 0;
    // The result of enter is kept for as long as the code works inside the group, and it also
    // tells whether the group exists.
    const auto inKestrel = document.enter(QStringLiteral("Kestrel"));
    if (!inKestrel)
        return 0;
    if (const auto inProjectors = document.enter(QStringLiteral("Projectors"))) {
        document.forEachTag(QStringLiteral("PROJECTOR"), [&](int, const QDomElement&) {
            const auto inControlAlgParam = document.enter(QStringLiteral("Control-AlgParam"));
            if (!inControlAlgParam)
                return;
            for (const char* side : kPaddings) {
                // Tags are relative to the "Control-AlgParam" just entered. A left padding of 12
                // is written as "12"; a missing one is written as "0", so all four Tarvik tags are
                // written.
                const int padding = document.getValue(QStringLiteral("padding:") + QLatin1String(side), 0);
                document.writeTag(
                    QStringLiteral("padding:tarvik:") + QLatin1String(side), QString::number(padding), 0);
            }
            ++copied;
        });
    }
    return copied;
}

QString cameraDatabaseName(qtXmlSettings& document)
{
    document.toRoot();
    return document.getValue(QStringLiteral("Kestrel:System:CAM_DB"), QStringLiteral("camera.dbz"));
}

QString cameraDatabasePath(const QString& projectFolder, const QString& name, QString* message)
{
    // The name is read from the project file, so it is tested before being joined to the folder: a
    // name with path parts could lead out of "camera".
    if (!SorelProjectKestrel::isCameraDatabaseName(name)) {
        if (message)
            *message = tr("The project names the camera database \"%1\", which is not a file name inside its "
                          "camera folder; nothing was converted.")
                           .arg(name);
        return {};
    }
    if (message)
        message->clear();
    return QDir(QDir(projectFolder).filePath(QStringLiteral("camera"))).filePath(name);
}

// The omnidirectional model is tried only when no pinhole calibration was found, so a pair that
// has both gets just the pinhole one.
CopiedCalibration copyCalibration(
    DbCamera& source, DbCamera& target, const std::string& serial, const std::string& lens)
{
    if (copyModel<calCV::TcalParam>(source, target, serial, lens, &DbCamera::getCameraCalibrationOcv,
            &DbCamera::addCameraCalibrationOcv))
        return CopiedCalibration::Ocv;
    if (copyModel<calOcam::TcalParam>(source, target, serial, lens, &DbCamera::getCameraCalibrationOcam,
            &DbCamera::addCameraCalibrationOcam))
        return CopiedCalibration::Ocam;
    return CopiedCalibration::None;
}

bool isDotMaskName(const QString& name)
{
    // Compiled once and reused. The anchors make the whole name count: "prjMask_12.png" matches,
    // "prjMask_12345.png" and "prjMask_1.PNG" do not.
    static const QRegularExpression mask(QStringLiteral("^prjMask_[0-9]{1,4}\\.png$"));
    return mask.match(name).hasMatch();
}

// "tarvik/mask" must exist beforehand, because QFile::copy creates no folders; without it the
// result is empty.
QStringList copyDotMasks(const QString& projectFolder)
{
    const QDir project(projectFolder);
    const QDir masks(project.filePath(QStringLiteral("mask")));
    const QDir target(project.filePath(QStringLiteral("tarvik/mask")));
    QStringList copied;
    for (const QString& name : masks.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort)) {
        if (!isDotMaskName(name))
            continue;
        // QFile::copy never replaces an existing file.
        if (QFile::copy(masks.filePath(name), target.filePath(name)))
            copied << name;
    }
    return copied;
}

} // namespace tarvikconversion
