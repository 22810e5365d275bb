#pragma once

#include "exporters/Exporter.h"

#include <QString>
#include <QStringList>

// Writes nothing: shows an optional message, then runs an optional command without a shell. A text
// naming an existing file is that program alone (blanks and all); anything else is split into a
// program and its arguments. Always mode 2D.
class GenericScriptExporter : public Exporter
{
    Q_OBJECT

public:
    GenericScriptExporter(QObject* parent, SorelProject* project);
    ~GenericScriptExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False when the command cannot start or does not exit with status 0.
    bool run(SorelProject* project) override;
    // Starts program with arguments, no shell, and waits for it; false, with a warning naming `shown`,
    // when it cannot start, crashes or exits non-zero. Its output goes to this program's streams.
    static bool runProgram(const QString& program, const QStringList& arguments, const QString& shown);

public slots:
    QString getMessage() const { return message; }
    void setMessage(QString value);
    QString getScript() const { return script; }
    void setScript(QString value);

private:
    QString message;
    QString script;
};
