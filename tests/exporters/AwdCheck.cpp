#include "tests/exporters/AwdCheck.h"

#include "tests/common/TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

QJsonObject decodeAwd(const QString& file, const AwdCheck& check, const AwdGrid* grid, int width, int height)
{
    QFile script(QStringLiteral(SOREL_TESTS_DIR "/exporters/awddecode.py"));
    EXPECT_TRUE(script.open(QIODevice::ReadOnly));
    QStringList args { file, QString::number(check.bumper) };
    if (grid) {
        const QString gridFile = file + QStringLiteral(".grid");
        QFile out(gridFile);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray raw;
        raw.reserve(int(grid->size() * 16));
        for (const auto& [u, v] : *grid) {
            raw.append(reinterpret_cast<const char*>(&u), 8); // the test machines are little-endian
            raw.append(reinterpret_cast<const char*>(&v), 8);
        }
        out.write(raw);
        out.close();
        args << gridFile << QString::number(width) << QString::number(height)
             << QString::number(check.patchIdxSize) << QString::number(double(check.cacheUse), 'g', 9);
    }
    int exitCode = 0;
    QString errors;
    const QString text = runPython(QString::fromUtf8(script.readAll()), args, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString awdErrors(const QJsonObject& decoded)
{
    if (!decoded.contains(QStringLiteral("errors")))
        return QStringLiteral("(no decoder output)");
    QStringList lines;
    for (const QJsonValue& e : decoded.value(QStringLiteral("errors")).toArray())
        lines << e.toString();
    return lines.join(QLatin1Char('\n'));
}
