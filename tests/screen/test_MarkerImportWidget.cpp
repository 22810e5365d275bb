#include "ui/screen/widgets/MarkerImportWidget.h"

#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const char* const kCsvReader = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    raw = f.read()
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, delimiter=';'))
print(json.dumps({'rows': rows, 'crlf': '\r' in raw, 'ends_with_lf': raw.endswith('\n')}))
)";

} // namespace

TEST(MarkerImportWidgetExport, PointsReadBackByPythonCsv)
{
    const QString folder = makeTempDir();
    const QString path = QDir(folder).filePath(QStringLiteral("points.txt"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); // an older file is replaced

    const QString accented = QStringLiteral("Säule");
    std::vector<TcontrolPoint> points(3);
    points[0].name = "P";
    points[0].code = 12;
    points[0].x = 1.5;
    points[0].y = -2;
    points[0].z = 0.25;
    points[1].code = 1034;
    points[1].x = 1234.56789;
    points[1].y = -0.00004;
    points[1].z = 1e6;
    points[1].newPoint = true;
    points[2].name = accented.toLocal8Bit().toStdString();
    points[2].code = 7;
    ASSERT_TRUE(MarkerImportWidget::exportPasspointsTXT(path, points));

    int exitCode = 0;
    QString errors;
    const QString out = runPython(QString::fromUtf8(kCsvReader), { path }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_FALSE(result["crlf"].toBool());
    EXPECT_TRUE(result["ends_with_lf"].toBool());
    const QJsonArray rows = result["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i) {
        QStringList fields;
        for (const QJsonValue& v : rows[i].toArray())
            fields << v.toString();
        return fields;
    };
    EXPECT_EQ(row(0), QStringList({ "P12", "1.5000", "-2.0000", "0.2500" }));
    EXPECT_EQ(row(1), QStringList({ "1034", "1234.5679", "-0.0000", "1000000.0000" }));
    EXPECT_EQ(row(2),
        QStringList({ QString::fromLocal8Bit(points[2].name.c_str()) + "7", "0.0000", "0.0000", "0.0000" }));
    QDir(folder).removeRecursively();
}

TEST(MarkerImportWidgetExport, UnwritableFileIsLoggedAndFalse)
{
    const QString folder = makeTempDir();
    MessageCatcher messages;
    // A missing folder and a folder in place of the file.
    for (const QString& path : { QDir(folder).filePath(QStringLiteral("missing/points.txt")), folder }) {
        messages.clear();
        EXPECT_FALSE(MarkerImportWidget::exportPasspointsTXT(path, std::vector<TcontrolPoint>(1)));
        EXPECT_EQ(messages.count(QStringLiteral("Failed to open file for writing.")), 1)
            << path.toStdString();
    }
    EXPECT_TRUE(QDir(folder).exists());
    QDir(folder).removeRecursively();
}
