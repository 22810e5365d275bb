/*
 * Supplies the SQL that lays out the project database: a fixed list of 42 named statements, run in
 * sequence or looked up one at a time. DbSqlite3::create runs the list front to back inside one
 * transaction, while the migration picks single entries through sql(), so one text serves both new
 * and old files. Every statement carries IF NOT EXISTS: on a file that already has content,
 * existing tables keep their rows and also their older columns, and DbSqlite3::migrate adds
 * missing columns instead. Triggers keep the number of dots per cell in step with the two dot
 * tables.
 */
#include "core/database/DbSchema.h"

#include <cstring>

// An index or trigger can be made only once its table exists, so a new entry goes after the table
// it names. The counting triggers at work: a dot moved from cell (1, 5) to (1, 6) takes one off
// row (1, 5), then adds one to row (1, 6) or inserts it with 1. Dots with a NULL projector or pos,
// which tarvikPoints allows, are never counted: the WHERE drops them on the way in, and a
// comparison with NULL matches no row on the way out. The array is built at the first call and
// lives until the program ends, so the reference stays valid.
const std::array<DbSchema::Statement, 42>& DbSchema::statements()
{
    // clang-format off
    static const std::array<Statement, 42> kStatements = { {
        { "projector",
            R"sql(CREATE TABLE IF NOT EXISTS projector( id INTEGER PRIMARY KEY AUTOINCREMENT,  num INTEGER NOT NULL ,  name TEXT NOT NULL ,  channel INTEGER NOT NULL ,  ip TEXT NOT NULL ,  port INTEGER NOT NULL ,  res_x INTEGER NOT NULL DEFAULT 1024 ,  res_y INTEGER NOT NULL DEFAULT 768 ,  dim_x INTEGER NOT NULL DEFAULT 30 ,  dim_y INTEGER NOT NULL DEFAULT 20 ,  transpose INTEGER NOT NULL DEFAULT 0 ,  curvature INTEGER NOT NULL DEFAULT 0 ,  ist_x_invert INTEGER NOT NULL DEFAULT 0 ,  ist_y_invert INTEGER NOT NULL DEFAULT 0 ,  soll_x_invert INTEGER NOT NULL DEFAULT 0 ,  soll_y_invert INTEGER NOT NULL DEFAULT 0 ,  v_adjust DECIMAL NOT NULL DEFAULT 0 ,  h_adjust_factor DECIMAL NOT NULL DEFAULT 0 ,  h_adjust DECIMAL NOT NULL DEFAULT 0 ,  v_adjust_factor DECIMAL NOT NULL DEFAULT 0,  type TEXT NOT NULL DEFAULT "osc_single"))sql" },
        { "triang",
            R"sql(CREATE TABLE IF NOT EXISTS triang (  id INTEGER PRIMARY KEY AUTOINCREMENT,  projector INTEGER NOT NULL ,  code0 INTEGER NOT NULL ,  code1 INTEGER NOT NULL ,  code2 INTEGER NOT NULL ,  p0x REAL NOT NULL ,  p0y REAL NOT NULL ,  p0z REAL NOT NULL ,  p1x REAL NOT NULL ,  p1y REAL NOT NULL ,  p1z REAL NOT NULL ,  p2x REAL NOT NULL ,  p2y REAL NOT NULL ,  p2z REAL NOT NULL))sql" },
        { "triang_prj",
            R"sql(CREATE INDEX IF NOT EXISTS triang_prj ON triang (projector))sql" },
        { "view",
            R"sql(CREATE TABLE IF NOT EXISTS view (  id INTEGER PRIMARY KEY AUTOINCREMENT,  projector INTEGER NOT NULL ,  viewpoint INTEGER NOT NULL DEFAULT 0 ,  x DECIMAL NOT NULL DEFAULT 0 ,  y DECIMAL NOT NULL DEFAULT 0 ,  z DECIMAL NOT NULL DEFAULT 0 ,  pitch DECIMAL NOT NULL DEFAULT 0 ,  heading DECIMAL NOT NULL DEFAULT 0 ,  roll DECIMAL NOT NULL DEFAULT 0 ,  top DECIMAL NOT NULL DEFAULT 20 ,  bottom DECIMAL NOT NULL DEFAULT 20 ,  left DECIMAL NOT NULL DEFAULT 20 ,  right DECIMAL NOT NULL DEFAULT 20 ,  phi DECIMAL NOT NULL DEFAULT 0 ,  kappa DECIMAL NOT NULL DEFAULT 0 ,  theta DECIMAL NOT NULL DEFAULT 90 ,  nearPlane DECIMAL NOT NULL DEFAULT 1000 ,  targetPlane DECIMAL NOT NULL DEFAULT 3000 ,  farPlane DECIMAL NOT NULL DEFAULT 5000))sql" },
        { "globals",
            R"sql(CREATE TABLE IF NOT EXISTS globals (  id INTEGER PRIMARY KEY AUTOINCREMENT,  key TEXT NOT NULL))sql" },
        { "tarvik_date",
            R"sql(CREATE TABLE IF NOT EXISTS tarvik_date( id INTEGER PRIMARY KEY AUTOINCREMENT,  datum DATE NOT NULL ))sql" },
        { "cal",
            R"sql(CREATE TABLE IF NOT EXISTS cal (  id INTEGER PRIMARY KEY AUTOINCREMENT,  pos REAL ,  tx REAL ,  ty REAL ,  tz REAL ,  rx REAL ,  ry REAL ,  rz REAL ,  yaw REAL ,  pitch REAL ,  roll REAL ,  camera_id TEXT NOT NULL))sql" },
        { "coords",
            R"sql(CREATE TABLE IF NOT EXISTS coords (  id INTEGER PRIMARY KEY AUTOINCREMENT,  code INTEGER NOT NULL ,  projector INTEGER NOT NULL ,  x REAL NOT NULL ,  y REAL NOT NULL ,  z REAL NOT NULL ,  err REAL DEFAULT 0,  name TEXT NOT NULL DEFAULT ""))sql" },
        { "coords_prj",
            R"sql(CREATE INDEX IF NOT EXISTS coords_prj ON coords (projector))sql" },
        // Rows are rewritten by code (updateCoords); without it a world move is quadratic.
        { "coords_code",
            R"sql(CREATE INDEX IF NOT EXISTS coords_code ON coords (code))sql" },
        { "points",
            R"sql(CREATE TABLE IF NOT EXISTS points( id INTEGER PRIMARY KEY AUTOINCREMENT,  code INTEGER NOT NULL ,  projector INTEGER NOT NULL ,  pos INTEGER NOT NULL ,  x REAL NOT NULL ,  y REAL NOT NULL))sql" },
        { "points_prj",
            R"sql(CREATE INDEX IF NOT EXISTS points_prj ON points (projector))sql" },
        // One cell's dots are read by projector and position.
        { "points_cell",
            R"sql(CREATE INDEX IF NOT EXISTS points_cell ON points (projector, pos))sql" },
        { "marker",
            R"sql(CREATE  TABLE IF NOT EXISTS marker (  id INTEGER PRIMARY KEY AUTOINCREMENT,  code DECIMAL ,  camera_id TEXT NOT NULL,  pos DECIMAL ,  x DECIMAL ,  y DECIMAL ,  sx DECIMAL ,  sy DECIMAL ,  mx DECIMAL,  my DECIMAL,  type DECIMAL ,  name TEXT NOT NULL DEFAULT ""))sql" },
        { "gray",
            R"sql(CREATE TABLE IF NOT EXISTS gray (  id INTEGER PRIMARY KEY AUTOINCREMENT,  code INTEGER NOT NULL ,  projector INTEGER NOT NULL ,  x INTEGER NOT NULL ,  y INTEGER NOT NULL))sql" },
        { "gray_prj",
            R"sql(CREATE INDEX IF NOT EXISTS gray_prj ON gray (projector))sql" },
        { "tarvikgray",
            R"sql(CREATE TABLE IF NOT EXISTS tarvikgray (  id INTEGER PRIMARY KEY AUTOINCREMENT,  code INTEGER NOT NULL ,  projector INTEGER NOT NULL ,  x INTEGER NOT NULL ,  y INTEGER NOT NULL))sql" },
        { "tarvikgray_prj",
            R"sql(CREATE INDEX IF NOT EXISTS tarvikgray_prj ON tarvikgray (projector))sql" },
        { "tarvikcal",
            R"sql(CREATE TABLE IF NOT EXISTS tarvikcal (  id INTEGER PRIMARY KEY AUTOINCREMENT,  pos REAL ,  tx REAL ,  ty REAL ,  tz REAL ,  rx REAL ,  ry REAL ,  rz REAL ,  yaw REAL ,  pitch REAL ,  roll REAL ,  camera_id TEXT NOT NULL))sql" },
        { "tarvikCoords",
            R"sql(CREATE TABLE IF NOT EXISTS tarvikCoords (  id INTEGER PRIMARY KEY AUTOINCREMENT,  code INTEGER NOT NULL ,  projector INTEGER NOT NULL ,  x REAL NOT NULL ,  y REAL NOT NULL ,  z REAL NOT NULL ,  err REAL DEFAULT 0,  name TEXT NOT NULL DEFAULT ""))sql" },
        { "tarvik_prj",
            R"sql(CREATE INDEX IF NOT EXISTS tarvik_prj ON tarvikCoords (projector))sql" },
        { "tarvik_code",
            R"sql(CREATE INDEX IF NOT EXISTS tarvik_code ON tarvikCoords (code))sql" },
        { "tarvikPoints",
            R"sql(CREATE TABLE IF NOT EXISTS tarvikPoints (  id INTEGER PRIMARY KEY  AUTOINCREMENT,  code DECIMAL ,  projector DECIMAL,  pos DECIMAL ,  x DECIMAL ,  y DECIMAL ))sql" },
        { "tarvikPoints_cell",
            R"sql(CREATE INDEX IF NOT EXISTS tarvikPoints_cell ON tarvikPoints (projector, pos))sql" },
        { "tarvikMarker",
            R"sql(CREATE  TABLE IF NOT EXISTS tarvikMarker (  id INTEGER PRIMARY KEY AUTOINCREMENT,  code DECIMAL ,  camera_id TEXT NOT NULL,  pos DECIMAL ,  x DECIMAL ,  y DECIMAL ,  sx DECIMAL ,  sy DECIMAL ,  mx DECIMAL,  my DECIMAL,  type DECIMAL ,  name TEXT NOT NULL DEFAULT ""))sql" },
        { "physicalDevice",
            R"sql(CREATE TABLE IF NOT EXISTS physicalDevice ( id INTEGER PRIMARY KEY, projector INTEGER NOT NULL , left REAL, right REAL, top REAL, bottom REAL, pos_x REAL, pos_y REAL, pos_z REAL, heading REAL, pitch REAL, bank REAL, boxLeft REAL, boxRight REAL, boxTop REAL, boxBottom REAL, boxFront REAL, boxBack REAL))sql" },
        { "positions",
            R"sql(CREATE TABLE IF NOT EXISTS positions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  position DECIMAL,  projector DECIMAL,  database DECIMAL,  active DECIMAL))sql" },
        { "tarvikPositions",
            R"sql(CREATE TABLE IF NOT EXISTS tarvikPositions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  position DECIMAL ,  projector DECIMAL ,  database DECIMAL,  active DECIMAL))sql" },
        { "positions_position",
            R"sql(CREATE INDEX IF NOT EXISTS positions_position ON positions (position, projector))sql" },
        { "tarvikPositions_position",
            R"sql(CREATE INDEX IF NOT EXISTS tarvikPositions_position ON tarvikPositions (position, projector))sql" },
        { "cal_pos",
            R"sql(CREATE INDEX IF NOT EXISTS cal_pos ON cal (pos))sql" },
        { "tarvikcal_pos",
            R"sql(CREATE INDEX IF NOT EXISTS tarvikcal_pos ON tarvikcal (pos))sql" },
        // The dots of each cell, counted by the database itself on every insert, delete and move of a
        // dot, so the positions table needs no count over all dots. Cells whose dots are all gone keep a
        // row of 0.
        { "pointCounts",
            R"sql(CREATE TABLE IF NOT EXISTS pointCounts ( projector INTEGER NOT NULL,  pos INTEGER NOT NULL,  dots INTEGER NOT NULL,  PRIMARY KEY (projector, pos)) WITHOUT ROWID)sql" },
        { "points_counted",
            R"sql(CREATE TRIGGER IF NOT EXISTS points_counted AFTER INSERT ON points BEGIN INSERT INTO pointCounts (projector, pos, dots) SELECT new.projector, new.pos, 1 WHERE new.projector IS NOT NULL AND new.pos IS NOT NULL ON CONFLICT (projector, pos) DO UPDATE SET dots = dots + 1; END)sql" },
        { "points_uncounted",
            R"sql(CREATE TRIGGER IF NOT EXISTS points_uncounted AFTER DELETE ON points BEGIN UPDATE pointCounts SET dots = dots - 1 WHERE projector = old.projector AND pos = old.pos; END)sql" },
        { "points_recounted",
            R"sql(CREATE TRIGGER IF NOT EXISTS points_recounted AFTER UPDATE OF projector, pos ON points BEGIN UPDATE pointCounts SET dots = dots - 1 WHERE projector = old.projector AND pos = old.pos; INSERT INTO pointCounts (projector, pos, dots) SELECT new.projector, new.pos, 1 WHERE new.projector IS NOT NULL AND new.pos IS NOT NULL ON CONFLICT (projector, pos) DO UPDATE SET dots = dots + 1; END)sql" },
        { "tarvikPointCounts",
            R"sql(CREATE TABLE IF NOT EXISTS tarvikPointCounts ( projector INTEGER NOT NULL,  pos INTEGER NOT NULL,  dots INTEGER NOT NULL,  PRIMARY KEY (projector, pos)) WITHOUT ROWID)sql" },
        { "tarvikPoints_counted",
            R"sql(CREATE TRIGGER IF NOT EXISTS tarvikPoints_counted AFTER INSERT ON tarvikPoints BEGIN INSERT INTO tarvikPointCounts (projector, pos, dots) SELECT new.projector, new.pos, 1 WHERE new.projector IS NOT NULL AND new.pos IS NOT NULL ON CONFLICT (projector, pos) DO UPDATE SET dots = dots + 1; END)sql" },
        { "tarvikPoints_uncounted",
            R"sql(CREATE TRIGGER IF NOT EXISTS tarvikPoints_uncounted AFTER DELETE ON tarvikPoints BEGIN UPDATE tarvikPointCounts SET dots = dots - 1 WHERE projector = old.projector AND pos = old.pos; END)sql" },
        { "tarvikPoints_recounted",
            R"sql(CREATE TRIGGER IF NOT EXISTS tarvikPoints_recounted AFTER UPDATE OF projector, pos ON tarvikPoints BEGIN UPDATE tarvikPointCounts SET dots = dots - 1 WHERE projector = old.projector AND pos = old.pos; INSERT INTO tarvikPointCounts (projector, pos, dots) SELECT new.projector, new.pos, 1 WHERE new.projector IS NOT NULL AND new.pos IS NOT NULL ON CONFLICT (projector, pos) DO UPDATE SET dots = dots + 1; END)sql" },
        { "referenceCoords",
            R"sql(CREATE TABLE IF NOT EXISTS referenceCoords ( id INTEGER PRIMARY KEY AUTOINCREMENT,  coordGroup INTEGER NOT NULL DEFAULT 1,  code INTEGER ,  x REAL NOT NULL DEFAULT 0 ,  y REAL NOT NULL DEFAULT 0 ,  z REAL NOT NULL DEFAULT 0 ,  newPoint INTEGER NOT NULL DEFAULT 0,  name TEXT NOT NULL DEFAULT ""))sql" },
        { "iffMarkers",
            R"sql(CREATE TABLE IF NOT EXISTS iffMarkers ( id INTEGER PRIMARY KEY AUTOINCREMENT,  code INTEGER ,  refIdx INTEGER,  refCode INTEGER))sql" },
    } };
    // clang-format on
    return kStatements;
}

// Names are compared exactly, although SQLite ignores case in table names. SQL that says
// tarvikmarker or tarvikcoords reaches the right table, but here only the spellings tarvikMarker
// and tarvikCoords find a statement. A table, its indexes and its triggers are separate entries:
// making tarvikPoints through this call brings neither tarvikPoints_cell nor the counting
// triggers, so the caller runs those by name as well, as DbSqlite3::addPointCounts does for the
// counts table and its three triggers.
const char* DbSchema::sql(const char* name)
{
    // Takes the first match from the front; no name occurs twice, so the order has no bearing on
    // the result. strcmp needs a string on both sides: the argument must not be null, and the list
    // must fill all 42 places, because std::array leaves the pointers of places without an
    // initializer null. When a statement is added or removed, the size changes with it in the
    // header and in statements(): too many entries do not compile, too few do.
    for (const Statement& statement : statements())
        if (std::strcmp(statement.name, name) == 0)
            return statement.sql;
    // DbSqlite3::exec turns this null into SQLITE_MISUSE before SQLite sees it. Handed straight to
    // sqlite3_exec, a null text counts as an empty script and returns SQLITE_OK, so a misspelt
    // name would pass for a table that was made. Code that runs the text by another path has to
    // test for null itself. For example, sql("tarvikcoords") ends here, and errorDB then logs the
    // misuse text.
    return nullptr; // no statement: running it fails and is reported
}
