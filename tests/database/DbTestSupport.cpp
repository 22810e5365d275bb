#include "DbTestSupport.h"

#include <QDir>
#include <QSettings>

#include <sqlite3.h>

#include <iostream>

const char* const kTestKey = "(1357924680)";

RawDb::RawDb(const QString& path, const std::string& key, bool create)
{
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    openCode = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (openCode != SQLITE_OK || key.empty())
        return;
    const int cipher = sqlite3mc_cipher_index("aes128cbc");
    sqlite3mc_config(handle, "default:cipher", cipher);
    sqlite3mc_config(handle, "cipher", cipher);
    openCode = sqlite3_key(handle, key.data(), int(key.size()));
}

RawDb::~RawDb()
{
    sqlite3_close_v2(handle);
}

int RawDb::exec(const std::string& sql)
{
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::vector<std::string>> RawDb::rows(const std::string& sql, int* code)
{
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        result.push_back(row);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    if (code)
        *code = rc == SQLITE_DONE ? SQLITE_OK : rc;
    return result;
}

std::string RawDb::value(const std::string& sql)
{
    const auto result = rows(sql);
    return result.empty() || result[0].empty() ? std::string("<no row>") : result[0][0];
}

double RawDb::real(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    double value = -12345.0;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_double(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

long long RawDb::integer(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    long long value = -12345;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

StderrCatcher::StderrCatcher()
    : previous(std::cerr.rdbuf(buffer.rdbuf()))
{
}

StderrCatcher::~StderrCatcher()
{
    std::cerr.rdbuf(previous);
}

void DatabaseTest::SetUp()
{
    folder = makeTempDir();
    // Settings of the test run live in the test folder, never in the user's settings.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder + "/settings");
    {
        QSettings settings;
        settings.setValue("databaseKey", QString::fromLatin1(kTestKey));
    }
    dbPath = path("project.db");
    ASSERT_TRUE(database.create(dbPath));
}

void DatabaseTest::TearDown()
{
    holder.reset();
    QDir(folder).removeRecursively();
}

QString DatabaseTest::path(const QString& name) const
{
    return folder + "/" + name;
}

void DatabaseTest::reopen()
{
    ASSERT_TRUE(database.open(dbPath));
}

void addProjector(DbSqlite3& database, int num, const std::string& name)
{
    ProjectorData projector;
    projector.num = num;
    projector.name = name;
    projector.channel = num;
    projector.ip = "127.0.0.1";
    ASSERT_TRUE(database.insertProjectorData(&projector));
}

std::string tableDump(RawDb& raw)
{
    std::string dump;
    // iffMarkers only ever holds the seeded list.
    for (const auto& table : raw.rows("select name from sqlite_master where type='table' and name not like "
                                      "'sqlite_%' and name != 'iffMarkers' order by name")) {
        dump += table[0] + ":";
        for (const auto& row : raw.rows("select * from \"" + table[0] + "\" order by rowid")) {
            for (const std::string& cell : row)
                dump += cell + "|";
            dump += ";";
        }
        dump += "\n";
    }
    return dump;
}

void seedEveryWriterTable(DbSqlite3& db)
{
    addProjector(db, 0);
    db.setPoints(0, 0, { 5 }, { cv::Vec2d(1, 2) });
    db.setTarvikPoints(0, 0, { 5 }, { cv::Vec2d(1, 2) });
    db.setGray(0, { 5 }, { cv::Vec2i(3, 4) }, false);
    db.setGray(0, { 5 }, { cv::Vec2i(3, 4) }, true);
    db.setCoords(0, { 5 }, { { 1, 2, 3 } }, { 0.5 });
    db.setTarvikCoords(0, { 5 }, { { 1, 2, 3 } }, { 0.5 }, 3);
    db.setTriangles(0, { { 5, 6, 7 } }, { { 1, 2, 3 } }, { { 4, 5, 6 } }, { { 7, 8, 9 } });
    db.addPosition(0, { true }, { 0 }, false);
    db.addPosition(0, { true }, { 0 }, true);
    db.setCal(0, cv::Vec3d(1, 2, 3), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "cam", false);
    db.setControlPoints({ { 5, 1, 2, 3, "five", false } });
    Marker marker;
    marker.code = 5;
    marker.pos = 0;
    marker.camera_id = "cam";
    marker.flag = true;
    db.updateMarkers({ { 5, marker } }, false);
}
