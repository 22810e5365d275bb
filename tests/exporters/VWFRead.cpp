/*
 * Runs Python scripts that read VWF files independently of the C++ writer and hands their output
 * back as text or JSON. A non-zero exit code is recorded as a test failure, but the functions
 * still return, so callers get whatever was printed.
 */
#include "tests/exporters/VWFRead.h"

#include "tests/common/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const char* const kFolder = SOREL_TESTS_DIR "/exporters";

// A Python string literal of the text (JSON's form is one).
QString pythonText(const char* text)
{
    // The text is wrapped in an array to form a JSON document, then the brackets are cut off:
    // ["a"] becomes "a", with quotes and escapes kept.
    const QByteArray json
        = QJsonDocument(QJsonArray { QString::fromUtf8(text) }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

QString runVWFCheck(const QString& script, const QStringList& args)
{
    // The folder must be on sys.path before the script's own first import runs.
    const QString prefix = QStringLiteral("import sys\nsys.path.insert(0, %1)\n").arg(pythonText(kFolder));
    int exitCode = -1;
    QString errors;
    const QString out = runPython(prefix + script, args, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return out;
}

QJsonObject readVWF(const QString& path, bool maps)
{
    QFile script(QString::fromUtf8(kFolder) + QStringLiteral("/vwfread.py"));
    EXPECT_TRUE(script.open(QIODevice::ReadOnly));
    QStringList args { path };
    if (!maps)
        args << QStringLiteral("--headers");
    int exitCode = -1;
    QString errors;
    const QString out = runPython(QString::fromUtf8(script.readAll()), args, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).object();
}
