#pragma once

#include "tests/common/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Readers of a threshold override file that share no code with the program: Python's xml.etree and
// xmllint.
namespace overrideReaders {

// {"root", "version", "threshold" (text of the first threshold element below the root, null when
// absent), "children" (tag names below the root, in order)}; an empty object when Python fails.
inline QJsonObject python(const QString& file, QString* errors = nullptr)
{
    int code = 0;
    const QString out
        = runPython(QStringLiteral("import sys, json, xml.etree.ElementTree as E\n"
                                   "r = E.parse(sys.argv[1]).getroot()\n"
                                   "t = r.find('ALG_OBJS_BINTHRESH')\n"
                                   "print(json.dumps({'root': r.tag, 'version': r.get('version'),\n"
                                   "  'threshold': None if t is None else t.text,\n"
                                   "  'children': [c.tag for c in r]}))\n"),
            { file }, &code, errors);
    return code == 0 ? QJsonDocument::fromJson(out.toUtf8()).object() : QJsonObject();
}

// xmllint's exit code for the file (0: well-formed), -1 when it did not run.
inline int xmllint(const QString& file, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), file });
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace overrideReaders
