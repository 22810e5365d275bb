/*
 * Stores lens calibrations and camera types in an SQLite file and builds camera models from them.
 * The tables ocv and ocam hold calibrations by camera and lens serial, and param_id in each row
 * points to a row of param with the sensor data. The queries share the one connection db, so
 * open() or openCrypt() must come first; both add missing columns, while the tables themselves
 * come from create(). Adding and reading go through addModel() and readModel(), driven by a column
 * list for each model, and createCameraCalibration() joins a calibration with its camera type.
 */
#include "core/database/DbCamera.h"

#include "core/database/DbSqlite3.h"
#include "core/database/KeyedConnection.h"
#include "core/database/SqlQuery.h"
#include "core/database/SqlStatement.h"
#include "core/project/Logging.h"

#include <QStringList>

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The table has no unique key on the two serials; addModel() keeps a pair from being entered
// twice. IF NOT EXISTS lets create() run on a file that already has the table.
const char* const kCreateOcv
    = R"sql(CREATE TABLE IF NOT EXISTS ocv( id INTEGER PRIMARY KEY AUTOINCREMENT,  serialCamera TEXT NOT NULL ,  serialLens TEXT NOT NULL ,  param_id INTEGER ,  K1 REAL NOT NULL DEFAULT 0,  K2 REAL NOT NULL DEFAULT 0,  K3 REAL NOT NULL DEFAULT 0,  P1 REAL NOT NULL DEFAULT 0,  P2 REAL NOT NULL DEFAULT 0,  fx REAL NOT NULL DEFAULT 0,  fy REAL NOT NULL DEFAULT 0,  cx REAL NOT NULL DEFAULT 0,  cy REAL NOT NULL DEFAULT 0,  confidence REAL NOT NULL DEFAULT 0,  calDate TEXT,  level TEXT DEFAULT "calibrated",  author TEXT DEFAULT ""))sql";
// Although cx and cy are declared INTEGER, SQLite keeps a fraction that would not convert without
// loss, so a centre of 320.5 is stored as it is.
const char* const kCreateOcam
    = R"sql(CREATE TABLE IF NOT EXISTS ocam  ( id INTEGER PRIMARY KEY AUTOINCREMENT, serialCamera TEXT NOT NULL, serialLens TEXT NOT NULL DEFAULT 0, param_id INTEGER NOT NULL, cx INTEGER NOT NULL DEFAULT 0, cy INTEGER NOT NULL DEFAULT 0, a0 REAL NOT NULL DEFAULT 0, a2 REAL NOT NULL DEFAULT 0, a3 REAL NOT NULL DEFAULT 0, a4 REAL NOT NULL DEFAULT 0, c REAL NOT NULL DEFAULT 1, d REAL NOT NULL DEFAULT 0, e REAL NOT NULL DEFAULT 0, confidence REAL NOT NULL DEFAULT 0, calDate TEXT, level TEXT DEFAULT "calibrated", author TEXT DEFAULT ""))sql";
const char* const kCreateParam
    = R"sql(CREATE TABLE IF NOT EXISTS param( id INTEGER PRIMARY KEY AUTOINCREMENT,  type TEXT ,  typeID INTEGER NOT NULL DEFAULT 0,  subTypeID INTEGER NOT NULL DEFAULT 0,  xp_max REAL NOT NULL DEFAULT 0,  yp_max REAL NOT NULL DEFAULT 0,  dxp REAL NOT NULL DEFAULT 0,  dyp REAL NOT NULL DEFAULT 0,  mode REAL NOT NULL DEFAULT 0,  delay REAL NOT NULL DEFAULT 0))sql";

// One schema step. SQLite refuses a new NOT NULL column without a default, so those statements
// carry one, and existing rows take that value: an older ocam row gets c = 1, d = 0 and e = 0.
struct Migration
{
    const char* table;
    const char* column;
    const char* sql;
};

// The columns present are the file's version; each later column is added where it is missing.
const std::array<Migration, 9> kMigrations = { {
    { "ocam", "c", "ALTER TABLE ocam ADD COLUMN c REAL NOT NULL DEFAULT 1" },
    { "ocam", "d", "ALTER TABLE ocam ADD COLUMN d REAL NOT NULL DEFAULT 0" },
    { "ocam", "e", "ALTER TABLE ocam ADD COLUMN e REAL NOT NULL DEFAULT 0" },
    { "ocv", "confidence", "ALTER TABLE ocv ADD COLUMN confidence REAL NOT NULL DEFAULT 0" },
    { "ocam", "confidence", "ALTER TABLE ocam ADD COLUMN confidence REAL NOT NULL DEFAULT 0" },
    { "ocv", "level", R"sql(ALTER TABLE ocv ADD COLUMN level TEXT DEFAULT "calibrated")sql" },
    { "ocam", "level", R"sql(ALTER TABLE ocam ADD COLUMN level TEXT DEFAULT "calibrated")sql" },
    { "ocv", "author", R"sql(ALTER TABLE ocv ADD COLUMN author TEXT DEFAULT "")sql" },
    { "ocam", "author", R"sql(ALTER TABLE ocam ADD COLUMN author TEXT DEFAULT "")sql" },
} };

// Indexed by result code; the codes past 26 are looked up separately.
const std::array<const char*, 27> kResultTexts = { nullptr, "SQL error or missing database in dbcamera",
    "Internal logic error in SQLite", "Access permission denied", "Callback routine requested an abort",
    "The database file is locked", "A table in the database is locked", "A malloc() failed",
    "Attempt to write a readonly database", "Operation terminated by sqlite3_interrupt()",
    "Some kind of disk I/O error occurred", "The database disk image is malformed",
    "NOT USED. Table or record not found", "Insertion failed because database is full",
    "Unable to open the database file", "NOT USED. Database lock protocol error", "Database is empty",
    "The database schema changed", "String or BLOB exceeds size limit", "Abort due to constraint violation",
    "Data type mismatch", "Library used incorrectly", "Uses OS features not supported on host",
    "Authorization denied", "Auxiliary database format error", "2nd parameter to sqlite3_bind out of range",
    "File opened that is not a database file" };

// Sensor pitches are a few thousandths; six significant digits would cut them too coarsely.
constexpr int kPitchDecimals = 10;

// A stored number cut towards zero to an int; files written by other means may hold anything.
int wholeNumber(const SqlQuery& query, int column)
{
    // 2.9 becomes 2 and -2.9 becomes -2. The range is checked before the cast because converting a
    // double outside int is undefined; 3e9 gives 2147483647. The first test is negated so that
    // NaN, which fails the comparison, lands in it and becomes 0.
    const double value = std::trunc(query.real(column));
    if (!(value > double(std::numeric_limits<int>::min())))
        return std::isnan(value) ? 0 : std::numeric_limits<int>::min();
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

// What a number cell that is no finite number holds, for a warning: NULL, or its first characters.
QString cellShown(const SqlQuery& query, int column)
{
    return query.isNull(column)
        ? QStringLiteral("NULL")
        : QStringLiteral("\"%1\"").arg(QString::fromStdString(query.text(column)).left(64));
}

// "column "fx" of table ocv holds "abc", not a finite number, for <owner>".
QString refusedCell(const SqlQuery& query, int column, const QString& name, const char* table, const QString& owner)
{
    // The texts go in through one arg() call, so a cell that holds "%2" is printed as it stands
    // instead of being filled in with the table name.
    return QStringLiteral("column \"%1\" of table %2 holds %3, not a finite number, for %4")
        .arg(name, QLatin1String(table), cellShown(query, column), owner);
}

QString cameraOwner(const std::string& serialCamera, const std::string& serialLens)
{
    return QStringLiteral("camera %1 with lens %2")
        .arg(QString::fromStdString(serialCamera), QString::fromStdString(serialLens));
}

QString typeOwner(const std::string& type)
{
    return QStringLiteral("camera type \"%1\"").arg(QString::fromStdString(type));
}

const char* const kParamColumns = "typeID,subTypeID,xp_max,yp_max,dxp,dyp,mode,delay";

void reportOpenFailure(int resultCode, const std::string& message)
{
    DbSqlite3::reportFailure({ QStringLiteral("Open database failed"),
        QStringLiteral("result code: %1").arg(resultCode), QString::fromStdString(message) });
}

} // namespace

// A calibration table: its ten value columns in table order and the record field each one fills.
template <typename Param> struct DbCamera::ModelTable
{
    const char* table; // also the model name
    const char* columns;
    // Entry i belongs to the i-th name in columns; reading and writing both rely on that pairing,
    // so the two lists must change together.
    std::array<double Param::*, 10> fields;
};

// The record puts the principal point before the focal lengths; the table has them the other way.
const DbCamera::ModelTable<calCV::TcalParam> DbCamera::kOcv
    = { "ocv", "K1,K2,K3,P1,P2,fx,fy,cx,cy,confidence",
          { &calCV::TcalParam::K1, &calCV::TcalParam::K2, &calCV::TcalParam::K3, &calCV::TcalParam::P1,
              &calCV::TcalParam::P2, &calCV::TcalParam::fx, &calCV::TcalParam::fy, &calCV::TcalParam::cx,
              &calCV::TcalParam::cy, &calCV::TcalParam::confidence } };
// This order differs from the create statement, which has cx and cy before a0. That works because
// inserts and selects name their columns.
const DbCamera::ModelTable<calOcam::TcalParam> DbCamera::kOcam = { "ocam",
    "a0,a2,a3,a4,cx,cy,c,d,e,confidence",
    { &calOcam::TcalParam::a0, &calOcam::TcalParam::a2, &calOcam::TcalParam::a3, &calOcam::TcalParam::a4,
        &calOcam::TcalParam::cx, &calOcam::TcalParam::cy, &calOcam::TcalParam::c, &calOcam::TcalParam::d,
        &calOcam::TcalParam::e, &calOcam::TcalParam::confidence } };

DbCamera::DbCamera() = default;

DbCamera::~DbCamera()
{
    close();
}

void DbCamera::close()
{
    // close_v2 accepts a connection with unfinished statements and frees it once the last one is
    // finalized. Clearing db makes a second call, such as the destructor's, do nothing.
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
}

int DbCamera::exec(const char* sql)
{
    if (!db)
        return SQLITE_MISUSE;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Returns 0 when the file is open, -1 when it could not be opened and -2 for other failures; only
// -1 is reported from here. The new connection is made beside the old one, so after a failure the
// database opened before stays in use, unlike in open().
int DbCamera::openCrypt(QString fileName)
{
    sqlite3* connection = nullptr;
    std::string message;
    int openCode = SQLITE_OK;
    const int rc = KeyedConnection::openEncrypted(
        fileName, DbSqlite3::databaseKey(), true, connection, message, &openCode);
    // SQLite's code says why the file did not open; -1 would only repeat the return value.
    if (rc == -1)
        reportOpenFailure(openCode, message);
    if (rc != 0)
        return rc == -1 ? -1 : -2;
    close();
    db = connection;
    migrateTables();
    return 0;
}

// Drops the current connection before trying, so a failure leaves the object without one. A
// missing file is created empty and counts as opened; its tables need create().
bool DbCamera::open(QString fileName)
{
    close();
    sqlite3* connection = nullptr;
    int rc = sqlite3_open_v2(
        fileName.toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(connection, KeyedConnection::busyTimeout());
        // SQLite reads lazily: without this a keyed or foreign file would count as opened.
        rc = sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // The message belongs to the connection and must be read before closing. SQLite usually
        // hands back a connection even when opening fails, so it has to be closed here too.
        reportOpenFailure(rc, connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc));
        sqlite3_close_v2(connection);
        return false;
    }
    db = connection;
    migrateTables();
    return true;
}

void DbCamera::create()
{
    for (const char* sql : { kCreateOcv, kCreateOcam, kCreateParam })
        errorDB(exec(sql));
}

// Returns true for a failure and logs it. SQLITE_ROW and SQLITE_DONE count as failures as well, so
// callers must pass a code in which success is already SQLITE_OK.
bool DbCamera::errorDB(int resultCode)
{
    if (resultCode == SQLITE_OK)
        return false;
    const char* text = "";
    // Code 0 has no text and negative codes have no entry, hence the lower bound; 5 gives "The
    // database file is locked".
    if (resultCode > 0 && resultCode < int(kResultTexts.size()))
        text = kResultTexts[size_t(resultCode)];
    else if (resultCode == SQLITE_ROW)
        text = "sqlite3_step() has another row ready";
    else if (resultCode == SQLITE_DONE)
        text = "sqlite3_step() has finished executing";
    qCCritical(lcDatabase).noquote() << QStringLiteral("result code: ") + QString::fromLatin1(text);
    return true;
}

void DbCamera::migrateTables()
{
    // Only the answer 0 adds a column, so a file that is up to date passes unchanged and this can
    // run at each opening. A step that fails is logged and stops neither the later steps nor the
    // opening.
    for (const Migration& step : kMigrations)
        if (columnExists(step.table, step.column) == 0)
            errorDB(exec(step.sql));
}

int DbCamera::columnExists(const std::string& table, const std::string& column)
{
    return KeyedConnection::columnExists(db, table, column);
}

// Appends to five parallel lists without clearing them, ocv rows before ocam rows; entry i
// describes the same row in each if they start out equally long. A row whose param_id is NULL or
// names no param row ends the listing with false, and the rows before it remain in the lists.
bool DbCamera::getCameraList(std::vector<std::string>& serialCameras, std::vector<std::string>& serialLenses,
    std::vector<std::string>& types, std::vector<std::string>& models, std::vector<std::string>& levels)
{
    for (const char* table : { "ocv", "ocam" }) {
        SqlQuery query(db, std::string("select serialCamera,serialLens,param_id,level from ") + table);
        while (query.next()) {
            std::string type;
            if (query.isNull(2) || !findParamType(query.int64(2), type))
                return false;
            serialCameras.push_back(query.text(0));
            serialLenses.push_back(query.text(1));
            types.push_back(type);
            models.push_back(table);
            levels.push_back(query.text(3));
        }
        errorDB(query.code());
    }
    return true;
}

bool DbCamera::addParam(
    std::string type, CameraCalibration::TcamParam param, int typeID, int subTypeID, int mode)
{
    if (getParamId(type) != -1)
        return false;
    SqlStatement insert("insert into param (type,typeID,subTypeID,xp_max,yp_max,dxp,dyp,mode,delay) values "
                        "(?,?,?,?,?,?,?,?,?)");
    insert.add(type).add(typeID).add(subTypeID);
    insert.addGeneral(param.xp_max).addGeneral(param.yp_max);
    insert.addFixed(param.dxp, kPitchDecimals).addFixed(param.dyp, kPitchDecimals);
    insert.add(mode).add(param.delay);
    return !errorDB(insert.execute(db));
}

// Fills the outputs only after all eight cells have proved to be finite numbers; on false they
// keep what the caller had in them.
bool DbCamera::getParam(
    std::string type, CameraCalibration::TcamParam& param, int& typeID, int& subTypeID, int& mode)
{
    SqlQuery query(db, std::string("select ") + kParamColumns + " from param where type=?");
    query.bindText(1, type);
    const bool found = query.next();
    errorDB(query.code());
    if (!found)
        return false;
    // Text or an infinity read as a number would give a sensor of no size or pitch that looks valid.
    const QStringList columns = QString::fromLatin1(kParamColumns).split(QLatin1Char(','));
    for (int column = 0; column < columns.size(); ++column)
        if (!query.finiteReal(column)) {
            qCWarning(lcDatabase).noquote() << QStringLiteral("Camera type refused: ")
                    + refusedCell(query, column, columns.at(column), "param", typeOwner(type));
            return false;
        }
    typeID = wholeNumber(query, 0);
    subTypeID = wholeNumber(query, 1);
    param.xp_max = query.real(2);
    param.yp_max = query.real(3);
    param.dxp = query.real(4);
    param.dyp = query.real(5);
    mode = wholeNumber(query, 6);
    param.delay = wholeNumber(query, 7);
    return true;
}

// Inserts one calibration for either model. An existing row for the same two serials is not
// updated but makes this return false, so replacing one takes deleteCameraCalibration() first.
template <typename Param>
bool DbCamera::addModel(const ModelTable<Param>& model, const std::string& serialCamera,
    const std::string& serialLens, const std::string& type, const Param& param, const std::string& calDate,
    const std::string& level, const std::string& author)
{
    // The type must be in param before its calibration is added: an unknown one gives -1, which is
    // stored as param_id and leads to no sensor record.
    const int paramId = getParamId(type);
    SqlQuery existing(
        db, std::string("select id from ") + model.table + " where serialCamera=? and serialLens=?");
    existing.bindText(1, serialCamera);
    existing.bindText(2, serialLens);
    const bool found = existing.next();
    errorDB(existing.code());
    if (found)
        return false;
    // Sixteen placeholders: three for the serials and param_id, ten for the model's values, three
    // for the texts. The add calls below must follow the same order.
    SqlStatement insert(std::string("insert into ") + model.table + " (serialCamera,serialLens,param_id,"
        + model.columns + ",calDate,level,author) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    insert.add(serialCamera).add(serialLens).add(paramId);
    for (double Param::*field : model.fields)
        insert.addGeneral(param.*field);
    insert.add(calDate).add(level).add(author);
    return !errorDB(insert.execute(db));
}

// Reads one calibration for either model. The values collect in a copy and the outputs are
// assigned only once each cell has passed, so false leaves them untouched;
// createCameraCalibration() relies on that when it tries ocv after ocam.
template <typename Param>
bool DbCamera::readModel(const ModelTable<Param>& model, const std::string& serialCamera,
    const std::string& serialLens, std::string& type, Param& param, std::string& calDate, std::string& level,
    std::string& author)
{
    SqlQuery query(db,
        std::string("select param_id,") + model.columns + ",calDate,level,author from " + model.table
            + " where serialCamera=? and serialLens=?");
    query.bindText(1, serialCamera);
    query.bindText(2, serialLens);
    const bool found = query.next();
    errorDB(query.code());
    if (!found)
        return false;
    // A damaged or hand-edited file may hold text, NULL or an infinity in a value column; read as
    // some number it would give a wrong lens that still looks valid, so the row counts as absent.
    Param values = param;
    const QStringList columns = QString::fromLatin1(model.columns).split(QLatin1Char(','));
    for (size_t i = 0; i < model.fields.size(); ++i) {
        // Column 0 is param_id, so value i sits in column i + 1: fx, the sixth value of ocv, has i
        // = 5 and column 6. The three texts follow the ten values at 11, 12 and 13.
        const int column = int(i) + 1;
        const std::optional<double> value = query.finiteReal(column);
        if (!value) {
            qCWarning(lcDatabase).noquote() << QStringLiteral("Calibration refused: ")
                    + refusedCell(query, column, columns.value(int(i)), model.table,
                        cameraOwner(serialCamera, serialLens));
            return false;
        }
        values.*model.fields[i] = *value;
    }
    param = values;
    const int texts = int(model.fields.size()) + 1;
    calDate = query.text(texts);
    level = query.text(texts + 1);
    author = query.text(texts + 2);
    // A calibration without a matching param row still reads as true, with an empty type; callers
    // that need the sensor data must check getParam() as well.
    type = query.isNull(0) ? std::string() : getParamType(query.int64(0));
    return true;
}

// Looks for an existing pair in ocv alone, so the same camera and lens may also have a row in
// ocam.
bool DbCamera::addCameraCalibrationOcv(std::string serialCamera, std::string serialLens, std::string type,
    calCV::TcalParam param, std::string calDate, std::string level, std::string author)
{
    return addModel(kOcv, serialCamera, serialLens, type, param, calDate, level, author);
}

bool DbCamera::getCameraCalibrationOcv(std::string serialCamera, std::string serialLens, std::string& type,
    calCV::TcalParam& param, std::string& calDate, std::string& level, std::string& author)
{
    return readModel(kOcv, serialCamera, serialLens, type, param, calDate, level, author);
}

bool DbCamera::addCameraCalibrationOcam(std::string serialCamera, std::string serialLens, std::string type,
    calOcam::TcalParam param, std::string calDate, std::string level, std::string author)
{
    return addModel(kOcam, serialCamera, serialLens, type, param, calDate, level, author);
}

bool DbCamera::getCameraCalibrationOcam(std::string serialCamera, std::string serialLens, std::string& type,
    calOcam::TcalParam& param, std::string& calDate, std::string& level, std::string& author)
{
    return readModel(kOcam, serialCamera, serialLens, type, param, calDate, level, author);
}

// Goes through the same reads as building a model and throws the values away, so it is true only
// when both the calibration and its camera type can be read. A model name other than ocv or ocam
// gives false.
bool DbCamera::isReadable(
    const std::string& serialCamera, const std::string& serialLens, const std::string& model)
{
    std::string type, calDate, level, author;
    bool read = false;
    if (model == kOcv.table) {
        calCV::TcalParam param;
        read = readModel(kOcv, serialCamera, serialLens, type, param, calDate, level, author);
    } else if (model == kOcam.table) {
        calOcam::TcalParam param;
        read = readModel(kOcam, serialCamera, serialLens, type, param, calDate, level, author);
    }
    CameraCalibration::TcamParam camParam;
    int typeID = 0, subTypeID = 0, mode = 0;
    return read && getParam(type, camParam, typeID, subTypeID, mode);
}

// Checks the number columns of all three tables and describes the first cell that is no finite
// number, or the table that could not be read to its end. An empty string means nothing was found.
QString DbCamera::findUnreadableNumber()
{
    struct Table
    {
        const char* name;
        const char* columns;
        bool camera; // keyed by camera and lens serial, else by type
    };
    const Table tables[] = { { kOcv.table, kOcv.columns, true }, { kOcam.table, kOcam.columns, true },
        { "param", kParamColumns, false } };
    for (const Table& table : tables) {
        const QStringList columns = QString::fromLatin1(table.columns).split(QLatin1Char(','));
        // Both kinds of table put two key columns in front, param by naming type twice, so value i
        // is column i + 2 in each.
        const std::string keys = table.camera ? "serialCamera,serialLens," : "type,type,";
        SqlQuery query(db, "select " + keys + table.columns + " from " + table.name);
        // A file without the table or its columns holds no such cell.
        if (!query.prepared())
            continue;
        while (query.next())
            for (int i = 0; i < columns.size(); ++i)
                if (!query.finiteReal(i + 2))
                    return refusedCell(query, i + 2, columns.at(i), table.name,
                        table.camera ? cameraOwner(query.text(0), query.text(1)) : typeOwner(query.text(0)));
        // The row loop also ends when reading fails, and rows that were not reached must not pass
        // as checked.
        if (errorDB(query.code()))
            return QStringLiteral("table %1 could not be read").arg(QLatin1String(table.name));
    }
    return QString();
}

// Removes the pair from both tables. The param row stays, since other calibrations may refer to
// it. Failures are logged but not returned.
void DbCamera::deleteCameraCalibration(std::string serialCamera, std::string serialLens)
{
    for (const char* sql : { "delete from ocv where serialCamera=? and serialLens=?",
             "delete from ocam where serialCamera=? and serialLens=?" }) {
        SqlStatement remove(sql);
        remove.add(serialCamera).add(serialLens);
        errorDB(remove.execute(db));
    }
}

// Returns null when the camera is unknown, when neither table has a readable row for the pair, or
// when its type has no readable param row. The four outputs are written only on success.
std::shared_ptr<CameraCalibration> DbCamera::createCameraCalibration(
    std::string serialCamera, std::string serialLens, int& typeID, int& subTypeID, int& mode, unsigned& delay)
{
    if (!existCamera(serialCamera))
        return nullptr;
    std::string type;
    std::string calDate;
    std::string level;
    std::string author;
    calOcam::TcalParam ocam;
    calCV::TcalParam ocv;
    // ocam wins when both tables hold the pair; ocv is read only if ocam gives nothing, which
    // includes a refused row.
    const bool isOcam
        = getCameraCalibrationOcam(serialCamera, serialLens, type, ocam, calDate, level, author);
    if (!isOcam && !getCameraCalibrationOcv(serialCamera, serialLens, type, ocv, calDate, level, author))
        return nullptr;

    // A model without its sensor record would have an image of size 0 and a pitch of 0.
    CameraCalibration::TcamParam camParam;
    int readTypeID = 0;
    int readSubTypeID = 0;
    int readMode = 0;
    if (!getParam(type, camParam, readTypeID, readSubTypeID, readMode)) {
        qCWarning(lcDatabase).noquote()
            << QStringLiteral(
                   "No camera model for camera %1 with lens %2: camera type \"%3\" has no parameters")
                   .arg(QString::fromStdString(serialCamera), QString::fromStdString(serialLens),
                       QString::fromStdString(type));
        return nullptr;
    }
    typeID = readTypeID;
    subTypeID = readSubTypeID;
    mode = readMode;
    delay = unsigned(camParam.delay);
    if (isOcam)
        return std::make_shared<calOcam>(serialCamera, serialLens, camParam, ocam, calDate, level, author);
    return std::make_shared<calCV>(serialCamera, serialLens, camParam, ocv, calDate, level, author);
}

bool DbCamera::existCamera(std::string serialCamera)
{
    return countCalibrations("serialCamera=?", { serialCamera }) > 0;
}

bool DbCamera::existCamera(std::string serialCamera, std::string serialLens)
{
    return countCalibrations("serialCamera=? and serialLens=?", { serialCamera, serialLens }) > 0;
}

// Adds up the matching rows of both tables, so a pair present once in each counts as 2. The
// condition becomes part of the SQL text and needs one ? per serial; the serials are bound in
// order, so a quote in one stays plain text.
long long DbCamera::countCalibrations(const char* condition, const std::vector<std::string>& serials)
{
    long long count = 0;
    for (const char* table : { "ocam", "ocv" }) {
        SqlQuery query(db, std::string("select count(*) from ") + table + " where " + condition);
        for (size_t i = 0; i < serials.size(); ++i)
            query.bindText(int(i) + 1, serials[i]);
        if (query.next())
            count += query.int64(0);
        errorDB(query.code());
    }
    return count;
}

// Gives -1 both when the type is missing and when the query fails.
int DbCamera::getParamId(const std::string& type)
{
    SqlQuery query(db, "select id from param where type=?");
    query.bindText(1, type);
    const bool found = query.next();
    errorDB(query.code());
    return found ? int(query.int64(0)) : -1;
}

std::string DbCamera::getParamType(long long id)
{
    std::string type;
    findParamType(id, type);
    return type;
}

// Overwrites the output in either case, with an empty string when no row has the id. The result
// tells that apart from a row whose type is empty, which getParamType() cannot.
bool DbCamera::findParamType(long long id, std::string& type)
{
    SqlQuery query(db, "select type from param where id=?");
    query.bindInt(1, id);
    const bool found = query.next();
    errorDB(query.code());
    type = found ? query.text(0) : std::string();
    return found;
}
