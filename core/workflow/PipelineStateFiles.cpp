// The state files of the automatic run and the approval of their command lines.
#include "Pipeline.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantList>

namespace {

const char* const kScxmlNamespace = "http://www.w3.org/2005/07/scxml";
// Holds a list of pairs, each a string list with the fsm folder first and the exact command line
// second.
const char* const kApprovedKey = "pipeline/approvedCommands";

QString fsmFolderOf(const QString& base)
{
    const QString folder = QDir(base).filePath(QStringLiteral("fsm"));
    // Creates the folder when it is missing and does nothing when it exists. Each caller goes
    // through here, so even reading or deleting a state file leaves an fsm folder behind.
    QDir().mkpath(folder);
    return folder;
}

QString positionFile(int n)
{
    // Has to match the id used in createStateInformationPosition() plus ".xml": position 4 gives
    // posState_4.xml in both places. If they differed, the setters and getters would miss the file
    // that init() loads.
    return QStringLiteral("posState_%1.xml").arg(n);
}

QString finderFile(int n)
{
    return QStringLiteral("posFinderState_%1.xml").arg(n);
}

// Writes the default file; command null leaves "invoke" empty.
void writeStateFile(const QString& path, const QString& id, const QString* command)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("scxml"), QStringLiteral("1.0"));
    settings.root.setAttribute(QStringLiteral("xmlns"), QLatin1String(kScxmlNamespace));
    QDomDocument& document = settings.document;
    QDomElement state = document.createElement(QStringLiteral("state"));
    state.setAttribute(QStringLiteral("id"), id);
    settings.root.appendChild(state);
    // Both elements are written even though they are empty, so setStateText() normally finds them
    // and need not add one.
    for (const char* name : { "onentry", "onexit" }) {
        QDomElement element = document.createElement(QLatin1String(name));
        element.appendChild(document.createTextNode(QString()));
        state.appendChild(element);
    }
    QDomElement invoke = document.createElement(QStringLiteral("invoke"));
    state.appendChild(invoke);
    // The command becomes an attribute pair: "generate3d" is stored as name="command" and
    // expr="generate3d". An empty string still writes the element; only nullptr leaves it out.
    if (command) {
        QDomElement param = document.createElement(QStringLiteral("param"));
        param.setAttribute(QStringLiteral("name"), QStringLiteral("command"));
        param.setAttribute(QStringLiteral("expr"), *command);
        invoke.appendChild(param);
    }
    settings.saveFile(path, false);
}

// Replaces the text of the first element of that name in "state"; a file that cannot be read is
// left alone rather than replaced by a document holding only this line.
bool setStateText(const QString& path, const QString& name, const QString& line)
{
    qtXmlSettings settings;
    if (!QFileInfo(path).isFile() || !settings.loadFile(path, false)) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("State file %1 is missing or unreadable: command line not set.").arg(path);
        return false;
    }
    QDomElement state = settings.root.firstChildElement(QStringLiteral("state"));
    if (state.isNull()) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("State file %1 holds no state: command line not set.").arg(path);
        return false;
    }
    // A state without this element is accepted, and the element is appended to it.
    QDomElement element = state.firstChildElement(name);
    if (element.isNull()) {
        element = settings.document.createElement(name);
        state.appendChild(element);
    }
    // Removes all children, since text() joins the text below an element and an old line left here
    // would run together with the new one. The first child is fetched anew on each pass because
    // the list shrinks.
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    // As a text node the line may contain characters such as & or <; they are escaped on saving
    // and come back unchanged on loading.
    element.appendChild(settings.document.createTextNode(line));
    return settings.saveFile(path, false);
}

QString stateText(const QString& path, const QString& name)
{
    qtXmlSettings settings;
    if (!settings.loadFile(path, false))
        return QString();
    // Lookups on a null element give null again, and its text is empty. A missing state, a missing
    // element and an unreadable file therefore all look like an empty command line to the caller.
    return settings.root.firstChildElement(QStringLiteral("state")).firstChildElement(name).text();
}

void setAndApprove(const QString& base, const QString& file, const QString& name, const QString& line)
{
    const QString folder = fsmFolderOf(base);
    // Approval follows only after the line was saved, so a failed write leaves no approval for a
    // line the file does not hold. Blank lines need none, because commandLinesOf() skips them.
    if (setStateText(QDir(folder).filePath(file), name, line) && !line.trimmed().isEmpty())
        Pipeline::approveCommand(folder, line);
}

QString canonicalFolder(const QString& folder)
{
    // The canonical path resolves links, so a folder reached by two routes has one key. It is
    // empty for a folder that does not exist; then the cleaned absolute path is used, which turns
    // /p/a/../fsm into /p/fsm.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

} // namespace

QString Pipeline::writeDefaultStateFile(
    const QString& base, const QString& id, const QString* command, bool overwrite)
{
    const QString file = id + QStringLiteral(".xml");
    const QString path = QDir(fsmFolderOf(base)).filePath(file);
    // Overwriting starts a new document with empty entry and exit elements, so command lines set
    // earlier are lost with it.
    if (overwrite || !QFileInfo::exists(path))
        writeStateFile(path, id, command);
    return file;
}

QString Pipeline::createStateInformationPosFinder(const QString& base, int n, bool overwrite)
{
    // Has to equal the text that PosFinderState::process() compares with; any other command ends
    // in failUnknownCommand().
    const QString command = QStringLiteral("find Positions");
    return writeDefaultStateFile(base, QStringLiteral("posFinderState_%1").arg(n), &command, overwrite);
}

QString Pipeline::createStateInformationPosition(
    const QString& base, int n, std::string command, bool overwrite)
{
    const QString text = QString::fromUtf8(command.c_str());
    return writeDefaultStateFile(base, QStringLiteral("posState_%1").arg(n), &text, overwrite);
}

QString Pipeline::createStateInformationGenerate3D(const QString& base, std::string command)
{
    const QString text = QString::fromUtf8(command.c_str());
    return writeDefaultStateFile(base, QStringLiteral("Generate3DState"), &text, false);
}

void Pipeline::deleteStateInformationPosition(const QString& base, int n)
{
    // Deleting a file that is not there has no effect. Approvals of its lines stay in the user
    // settings and apply again if the same line returns in this folder.
    QFile::remove(QDir(fsmFolderOf(base)).filePath(positionFile(n)));
}

void Pipeline::deleteStateInformationPosFinder(const QString& base, int n)
{
    QFile::remove(QDir(fsmFolderOf(base)).filePath(finderFile(n)));
}

void Pipeline::setOnEntryCommand(const QString& base, int n, QString line)
{
    // An empty line clears the hook in the file and adds no approval.
    setAndApprove(base, positionFile(n), QStringLiteral("onentry"), line);
}

void Pipeline::setOnExitCommand(const QString& base, int n, QString line)
{
    setAndApprove(base, positionFile(n), QStringLiteral("onexit"), line);
}

void Pipeline::setOnEntryPosFinderCommand(const QString& base, int n, const QString& line)
{
    // The finding step has a file of its own, so its hooks are independent of those of the capture
    // step with the same number.
    setAndApprove(base, finderFile(n), QStringLiteral("onentry"), line);
}

void Pipeline::setOnExitPosFinderCommand(const QString& base, int n, const QString& line)
{
    setAndApprove(base, finderFile(n), QStringLiteral("onexit"), line);
}

QString Pipeline::getOnEntryCommand(const QString& base, int n)
{
    return stateText(QDir(fsmFolderOf(base)).filePath(positionFile(n)), QStringLiteral("onentry"));
}

QString Pipeline::getOnExitCommand(const QString& base, int n)
{
    return stateText(QDir(fsmFolderOf(base)).filePath(positionFile(n)), QStringLiteral("onexit"));
}

QString Pipeline::getOnEntryPosFinderCommand(const QString& base, int n)
{
    return stateText(QDir(fsmFolderOf(base)).filePath(finderFile(n)), QStringLiteral("onentry"));
}

QString Pipeline::getOnExitPosFinderCommand(const QString& base, int n)
{
    return stateText(QDir(fsmFolderOf(base)).filePath(finderFile(n)), QStringLiteral("onexit"));
}

bool Pipeline::isCommandApproved(const QString& fsmFolder, const QString& line)
{
    const QString folder = canonicalFolder(fsmFolder);
    const QVariantList approved = QSettings().value(QLatin1String(kApprovedKey)).toList();
    for (const QVariant& entry : approved) {
        const QStringList pair = entry.toStringList();
        // Entries that are not pairs are skipped. Both parts must match exactly, so a changed
        // space in the line or a project moved to another folder needs a new approval.
        if (pair.size() == 2 && pair.at(0) == folder && pair.at(1) == line)
            return true;
    }
    return false;
}

void Pipeline::approveCommand(const QString& fsmFolder, const QString& line)
{
    // Keeps the list free of duplicates, however often the same line is set or confirmed.
    if (isCommandApproved(fsmFolder, line))
        return;
    QSettings settings;
    QVariantList approved = settings.value(QLatin1String(kApprovedKey)).toList();
    // The folder goes through canonicalFolder() just as in the lookup; stored as passed in, it
    // might never match.
    approved.append(QStringList { canonicalFolder(fsmFolder), line });
    settings.setValue(QLatin1String(kApprovedKey), approved);
}
