/*
 * Shows a stored message and then starts a stored command line as a separate process, blocking the
 * caller until both are done. run() decides how the script text is read, either as one existing
 * file or as a program with arguments, and hands the result to runProgram(), whose outcome becomes
 * the result of the export. Both texts live in the project settings, and their setters emit
 * settingsChanged().
 */
#include "exporters/general/GenericScriptExporter.h"

#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/widgets/GenericScriptEditor.h"

#include <QDomElement>
#include <QFileInfo>
#include <QProcess>

GenericScriptExporter::GenericScriptExporter(QObject* parent, SorelProject* project_)
    : Exporter(parent, project_, Mode2D)
{
}

GenericScriptExporter::~GenericScriptExporter() = default;

QString GenericScriptExporter::getDisplayName() const
{
    return QStringLiteral("Generic Script");
}

QString GenericScriptExporter::getTypeName() const
{
    return QStringLiteral("GenericScript");
}

void GenericScriptExporter::readFromXML(qtXmlSettings& settings)
{
    QDomElement element;
    // An absent tag clears the text, so nothing survives from settings read earlier.
    message = settings.readTag(QStringLiteral("message"), element) ? element.text() : QString();
    script = settings.readTag(QStringLiteral("script"), element) ? element.text() : QString();
}

void GenericScriptExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("message"), message);
    settings.writeTag(QStringLiteral("script"), script);
}

QWidget* GenericScriptExporter::getControlWidget()
{
    return new GenericScriptEditor(this, nullptr);
}

void GenericScriptExporter::setMessage(QString value)
{
    // Writing back the same text emits nothing, so a listener that echoes the value into the
    // setter does not start a loop.
    if (value == message)
        return;
    message = value;
    emit settingsChanged();
}

void GenericScriptExporter::setScript(QString value)
{
    if (value == script)
        return;
    script = value;
    emit settingsChanged();
}

bool GenericScriptExporter::run(SorelProject*)
{
    // The answer is ignored: the message cannot cancel the script that follows.
    if (!message.isEmpty())
        UserPrompt::ask(UserPrompt::Icon::Information, QStringLiteral("Message"), message);
    if (script.isEmpty())
        return true;

    // No shell: a path holding ";" or "$( )" stays a path and runs nothing else.
    QString program;
    QStringList arguments;
    const QFileInfo file(script);
    if (file.isFile()) {
        // Absolute, so a bare name of a file here is not looked up on the search path.
        program = file.absoluteFilePath();
    } else {
        // Double quotes group words: tool "a b" c gives the program tool with the two arguments a
        // b and c. A text of blanks alone passes the isEmpty() test above but yields an empty list
        // here, and takeFirst() needs at least one entry.
        arguments = QProcess::splitCommand(script);
        if (arguments.isEmpty()) {
            qCWarning(lcExporters).noquote() << QStringLiteral("Script \"%1\" names no program").arg(script);
            return false;
        }
        program = arguments.takeFirst();
    }
    return runProgram(program, arguments, script);
}

bool GenericScriptExporter::runProgram(const QString& program, const QStringList& arguments, const QString& shown)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // The -1 removes the time limit, here and in waitForFinished(), so a script that runs for long
    // holds the caller for just as long.
    if (!process.waitForStarted(-1)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Script \"%1\" could not be started: %2").arg(shown, process.errorString());
        return false;
    }
    process.waitForFinished(-1);
    // Both tests are needed, because the exit code means something only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Script \"%1\" failed with exit code %2").arg(shown).arg(process.exitCode());
        return false;
    }
    return true;
}
