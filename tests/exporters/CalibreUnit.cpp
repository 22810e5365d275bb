#include "tests/exporters/CalibreUnit.h"

#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

CalibreUnit::CalibreUnit(const QStringList& options)
    : folder(makeTempDir())
{
    const QString script = QStringLiteral(SOREL_TEST_FIXTURES_DIR "/calibreunit/calibreunit.py");
    process.start(pythonProgram(),
        QStringList { script, QStringLiteral("--log"), folder + QStringLiteral("/log.jsonl"),
            QStringLiteral("--store"), folder + QStringLiteral("/store") }
            + options);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000))
        return;
    port = process.readLine().trimmed().toInt();
}

CalibreUnit::~CalibreUnit()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    QDir(folder).removeRecursively();
}

std::vector<QJsonObject> CalibreUnit::requests() const
{
    std::vector<QJsonObject> out;
    QFile log(folder + QStringLiteral("/log.jsonl"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(QJsonDocument::fromJson(line).object());
    return out;
}

QStringList CalibreUnit::commands(int connection) const
{
    QStringList out;
    for (const QJsonObject& r : requests())
        if (connection == 0 || r.value(QStringLiteral("conn")).toInt() == connection)
            out << r.value(QStringLiteral("cmd")).toString();
    return out;
}

QByteArray CalibreUnit::stored(const QString& unitFolder, const QString& name, bool* exists) const
{
    QString safe = unitFolder;
    safe.replace(QLatin1Char(':'), QLatin1Char('_'));
    while (safe.startsWith(QLatin1Char('/')))
        safe.remove(0, 1);
    QFile file(folder + QStringLiteral("/store/") + safe + QLatin1Char('/') + name);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (exists)
        *exists = opened;
    return opened ? file.readAll() : QByteArray();
}
