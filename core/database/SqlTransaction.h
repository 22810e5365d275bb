#pragma once

struct sqlite3;

// A write that spans statements: begun in the constructor, kept by commit(), rolled back by the
// destructor otherwise, so a statement that fails halfway leaves the tables as they were. Built on
// a savepoint, so a transaction inside another one (a seeding inside a create) nests.
class SqlTransaction
{
public:
    // Exclusive takes the write lock at the begin (waiting as long as the busy timeout), so that no
    // other program's lock can make the commit fail; inside another transaction it is a savepoint too.
    enum class Lock { Deferred, Exclusive };
    explicit SqlTransaction(sqlite3* db, Lock lock = Lock::Deferred);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // False when the begin failed; nothing should then be written.
    bool active() const { return state == State::Open; }
    // The result code of the begin, or of a failed commit.
    int code() const { return resultCode; }
    // Makes the writes permanent; false (and rolled back) when the transaction was not open or the
    // release failed.
    bool commit();

private:
    enum class State { Failed, Open, Done };
    void rollback();

    sqlite3* connection;
    bool savepoint = true; // false for an outermost exclusive transaction
    State state = State::Failed;
    int resultCode = 0;
};

// Reads that must see one state of the file: holds its read lock from construction to destruction,
// so no other program's write lands between them. active() is false when the file could not be read
// at all (another program holds it locked, or it is damaged); code() then says why.
class SqlReadSnapshot
{
public:
    explicit SqlReadSnapshot(sqlite3* db);
    ~SqlReadSnapshot();
    SqlReadSnapshot(const SqlReadSnapshot&) = delete;
    SqlReadSnapshot& operator=(const SqlReadSnapshot&) = delete;

    bool active() const { return readCode == 0 && transaction.active(); }
    int code() const { return readCode != 0 ? readCode : transaction.code(); }

private:
    SqlTransaction transaction;
    int readCode = 0;
};
