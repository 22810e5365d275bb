#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class DbCamera;
class qtXmlSettings;

// Window-free steps of turning a project, given by its plain-XML project file, into a Tarvik project:
// the checks of the chosen file, the Tarvik paddings, the camera calibrations and the dot masks.
namespace tarvikconversion {

// What the chosen project file is, in the order the checks run.
enum class FileCheck {
    Convertible,
    Unreadable, // not plain XML (a compressed project file, say)
    AlreadyTarvik, // holds "Kestrel:CAMERAS_TARVIK"
    AlreadyConverted, // "config_tarvik.xml" beside it
    HasTarvikFolder, // convertible once its "tarvik" sub-folder is replaced
};
FileCheck checkProjectFile(const QString& projectFile);
// The warning of a refused check; empty for Convertible and HasTarvikFolder.
QString refusalText(FileCheck check);

// Loads the file as plain XML only, never the compressed form.
bool loadPlain(qtXmlSettings& document, const QString& projectFile);

// Writes "padding:tarvik:*" from "padding:*" (default 0) in every projector's "Control-AlgParam";
// projectors without that group stay as they are. Returns how many projectors got paddings.
int copyPaddings(qtXmlSettings& document);

// "Kestrel:System:CAM_DB", "camera.dbz" when missing.
QString cameraDatabaseName(qtXmlSettings& document);
// The project's camera database file for a name that passes SorelProjectKestrel::isCameraDatabaseName;
// otherwise empty, with `message` naming the refused value.
QString cameraDatabasePath(const QString& projectFolder, const QString& name, QString* message = nullptr);

enum class CopiedCalibration { None, Ocv, Ocam };
// Copies the pinhole calibration of the pair, else its omnidirectional one, with its param row from
// `source` into `target`; rows the target has already stay.
CopiedCalibration copyCalibration(
    DbCamera& source, DbCamera& target, const std::string& serial, const std::string& lens);

// Whether a file name is a projector dot mask: "prjMask_" with one to four digits and ".png".
bool isDotMaskName(const QString& name);
// Copies the dot masks of "mask" (regular files, no links) into "tarvik/mask"; masks there already
// stay. Returns the names copied.
QStringList copyDotMasks(const QString& projectFolder);

} // namespace tarvikconversion
