#pragma once

#include "core/Job.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace cdk::db {

class Statement;

// A test that SQL applies row by row, so that the rows which fail it never leave SQLite: a query
// says keep_row(?n, Name) and binds the object with Statement::bind(n, filter). The object reaches
// SQL only as a bound pointer, which no SQL text can forge; without one the statement fails.
class RowFilter
{
public:
    // `text` is the column's stored bytes (empty for NULL), valid during the call only.
    virtual bool keep(QByteArrayView text) noexcept = 0;

protected:
    ~RowFilter() = default;
};

// One SQLite connection. Every value reaches SQL as a bound parameter; the SQL texts
// given to exec() and prepare() are the program's own constants.
class Connection final
{
public:
    // Opens the database file, creating it when missing unless `create` is false; throws DbError
    // naming the file and SQLite's reason.
    static Connection open(const QString &fileName, bool create = true);
    // Opens an existing file that nobody can change while it is open (a disc): read without locks
    // and without the log and shared-memory files beside it, which a folder that cannot be written
    // could not hold. The main file is read-only; attached files can be written.
    static Connection openImmutable(const QString &fileName);
    // Opens the file as open() does; one that cannot be written (a disc, another user's file) is read
    // as it is. In a folder that cannot be written where no program has the file open, there are no
    // log and shared-memory files beside it and none can be made, so SQLite could not read it the
    // usual way: it is then opened immutable. Where another program has it open they are there, and
    // reading through them sees what that program wrote last; a log without the shared-memory file
    // may hold rows the file lacks, and is not passed over.
    static Connection openOrReadAsItIs(const QString &fileName, bool create);

    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Runs one or more statements without parameters.
    void exec(const char *sql);
    Statement prepare(const char *sql);

    std::int64_t lastInsertRowId() const;
    // Rows changed by the statement that ran last.
    std::int64_t changes() const;
    bool isReadOnly() const;
    const QString &fileName() const { return m_fileName; }
    sqlite3 *handle() const { return m_db; }
    // Up to `bytes` bytes from the start of the main database file as it is on disk, read through
    // SQLite's own handle of the file (see Catalogue's opening for why no other handle may do).
    QByteArray readFileStart(int bytes) const;

    // Throws DbError with SQLite's message for the last failed call, prefixed with what was being done.
    [[noreturn]] void fail(const QString &what) const;

    // A write that finds another connection writing waits for it, for as long as that writer makes
    // progress (the catalogue's files change); one that has changed nothing for this long is taken
    // for a program that holds the catalogue and never lets go, and the write fails naming it.
    static constexpr std::chrono::milliseconds kWriterStallLimit{60000};
    void setWriterStallLimit(std::chrono::milliseconds limit);

private:
    friend class WaitingJob;
    friend class SinglePass;
    struct WriterWait;

    Connection(sqlite3 *db, const QString &fileName);
    // `location` is what SQLite is given: the file's name, or a URI for it.
    static Connection open(const QString &fileName, const QByteArray &location, int flags);

    sqlite3 *m_db = nullptr;
    QString m_fileName;
    std::unique_ptr<WriterWait> m_wait; // where it is makes no difference to SQLite's handler
    int m_singlePasses = 0;             // SinglePass objects alive on this connection
};

// While it lives, a wait of `connection` for another writer is the job's: `progress` shows it
// (JobProgress::waitingForWriter) and its stop request ends the wait, and with it the write, which
// fails as "stopped while waiting".
class WaitingJob final
{
public:
    WaitingJob(Connection &connection, JobProgress *progress);
    ~WaitingJob();
    WaitingJob(const WaitingJob &) = delete;
    WaitingJob &operator=(const WaitingJob &) = delete;

private:
    Connection &m_connection;
    JobProgress *m_previous;
};

// A prepared statement. bind() counts parameters from 1, columns count from 0.
class Statement final
{
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement &bind(int index, const QString &value);
    Statement &bindUtf8(int index, const QByteArray &utf8);
    Statement &bindNull(int index);
    Statement &bindBlob(int index, QByteArrayView bytes);
    // The filter must outlive the statement's runs.
    Statement &bind(int index, RowFilter &filter);

    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Args> Statement &bindAll(const Args &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when there are no more.
    bool step();
    // Runs a statement that returns no rows, then makes it ready for the next run.
    void run();
    // Makes the statement ready to run again; bindings are kept until rebound.
    void reset();

    std::int64_t int64(int column) const;
    std::int32_t int32(int column) const { return std::int32_t(int64(column)); }
    QString text(int column) const;
    // The text's stored bytes (see NativeName.h), valid until the statement steps or resets.
    QByteArrayView bytes(int column) const;
    // A BLOB column's bytes, copied.
    QByteArray blob(int column) const;
    bool isNull(int column) const;
    int columnCount() const;

private:
    friend class Connection;
    Statement(const Connection *connection, sqlite3_stmt *stmt) : m_connection(connection), m_stmt(stmt) {}

    const Connection *m_connection = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// How a transaction locks the catalogue.
enum class Lock {
    // The write lock is taken at once, so a busy catalogue is waited for here and not half-way
    // through the work.
    Immediate,
    // Locks only what is written, when it is written: a transaction that writes only an attached
    // scratch database never takes the catalogue's write lock, which would keep every other
    // writer of the catalogue waiting.
    Deferred,
};

// Writes made through a connection while this object lives form one transaction; it is
// rolled back unless commit() was called.
class Transaction final
{
public:
    explicit Transaction(Connection &connection, Lock lock = Lock::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    // False once the transaction is over, also when SQLite ended it by itself after a failure.
    bool isActive() const;

private:
    Connection &m_connection;
    bool m_open = false;
};

// The transaction of a long job: what the job writes is committed in batches (two seconds' worth of
// rows, or 100,000 rows if that comes first) and at the end, so a crash loses at most the last batch.
// A batch is opened only when the job is about to write. A job that goes quiet (busy reading one
// large file) commits the open batch then, with commit() or commitIfDue(), so that the lock is
// held while rows are being written and not while the job reads.
// `beforeCommit` runs just before every commit, for totals that must match the rows committed;
// it never runs outside the transaction.
class BatchTransaction final
{
public:
    explicit BatchTransaction(Connection &connection, std::function<void()> beforeCommit = {},
                              Lock lock = Lock::Immediate);
    BatchTransaction(const BatchTransaction &) = delete;
    BatchTransaction &operator=(const BatchTransaction &) = delete;

    // Opens the batch if none is open; call before writing.
    void aboutToWrite();
    // Counts one written row; commits when the batch is full or old.
    void rowWritten();
    // Commits the open batch if it is old, whether or not rows came lately.
    void commitIfDue();
    // Commits the last batch, if one is open.
    void commit();

private:
    void commitBatch();

    Connection &m_connection;
    std::function<void()> m_beforeCommit;
    Lock m_lock;
    std::optional<Transaction> m_transaction;
    int m_rows = 0;
    QElapsedTimer m_age;
};

// While it lives, the statements of `connection` read one state of the catalogue under one lock,
// taken at the first read and given back at the end: run one after the other without it, each
// short statement would take and give back the lock itself, a few system calls apiece. Inside a
// transaction that is open already it does nothing. Meant for reading: nothing may be written
// while it lives.
class ReadTransaction final
{
public:
    explicit ReadTransaction(Connection &connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    Connection &m_connection;
    bool m_began = false;
};

// While it lives, `connection` reads through a page cache of a few pages, for statements that read
// each page they need once: a scan of every file, or of a volume's, and searches that look once
// into each segment of an index. The connection's own cache is sized for the indexes that writes
// come back to; such a statement would only fill it with pages it never reads again, and the fresh
// memory they take costs more than the reading. The connection's cache is kept as it was, and is
// its own again afterwards. Scopes may nest; the outermost one decides.
class SinglePass final
{
public:
    explicit SinglePass(Connection &connection);
    ~SinglePass();
    SinglePass(const SinglePass &) = delete;
    SinglePass &operator=(const SinglePass &) = delete;

private:
    Connection &m_connection;
    std::int64_t m_cacheSize = 0; // what the connection had, for the outermost scope to put back
};

// While it lives, a long statement of `connection` is broken off (it fails, and its transaction is
// rolled back by whoever holds it) once `progress` asks to stop: SQLite looks between a few thousand
// of its steps, so a job stuck in one large DELETE still stops within a second.
class StopOnRequest final
{
public:
    StopOnRequest(Connection &connection, const JobProgress *progress);
    ~StopOnRequest();
    StopOnRequest(const StopOnRequest &) = delete;
    StopOnRequest &operator=(const StopOnRequest &) = delete;

    // A statement was broken off for the request.
    bool stopped() const { return m_stopped; }

private:
    static int check(void *self);

    Connection &m_connection;
    const JobProgress *m_progress;
    bool m_stopped = false;
};

} // namespace cdk::db
