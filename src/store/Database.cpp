#include "store/Database.h"

#include "core/NativeName.h"

#include "core/Error.h"
#include "core/NaturalOrder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace cdk::db {

namespace {

// SQLite's own text, except where it names a state in its own terms that a person would not read
// as what happened to their catalogue.
QString sqliteMessage(sqlite3 *db)
{
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_READONLY:
        return QStringLiteral("the catalogue cannot be changed, since its file cannot be written (a disc, a"
                              " read-only file system, or a file of another user)");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file cannot be opened, or made in its folder (the folder is missing or"
                              " cannot be written, or access is denied)");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be read or written");
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

// The pointer type SQLite checks on the way in and out, so that no other pointer is taken for a filter.
const char *const kRowFilterType = "cdk::db::RowFilter";

void KeepRow(sqlite3_context *context, int, sqlite3_value **args)
{
    auto *filter = static_cast<RowFilter *>(sqlite3_value_pointer(args[0], kRowFilterType));
    if (!filter) {
        sqlite3_result_error(context, "keep_row() needs a filter bound by the program", -1);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[1]));
    sqlite3_result_int(context, filter->keep(QByteArrayView(text, sqlite3_value_bytes(args[1]))) ? 1 : 0);
}

int CollateNatural(void *, int sizeA, const void *a, int sizeB, const void *b)
{
    return NaturalCompare(QByteArrayView(static_cast<const char *>(a), sizeA),
                          QByteArrayView(static_cast<const char *>(b), sizeB));
}

} // namespace

// How the connection waits for another writer. SQLite's own busy timeout gives up after a fixed
// time even while the other writer is busy adding a volume, and a command that gives up is a
// command lost; this waits instead for as long as the other writer's work shows in the files.
struct Connection::WriterWait
{
    enum class GaveUp { No, Stopped, Stalled };

    QString fileName;
    std::chrono::milliseconds stallLimit = kWriterStallLimit;
    JobProgress *job = nullptr;
    GaveUp gaveUp = GaveUp::No;
    // What the other writer has done so far, and since when nothing changed.
    QByteArray lastSeen;
    QElapsedTimer sinceChange;
    QElapsedTimer waiting;

    // The sizes and times of the catalogue and its log: a writer that commits or spills its pages
    // changes one of them.
    QByteArray seen() const
    {
        QByteArray state;
        for (const QString &file : {fileName, fileName + QStringLiteral("-wal")}) {
            const QFileInfo info(file);
            state += QByteArray::number(info.size()) + ' ' +
                     QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ';';
        }
        return state;
    }

    static int handle(void *self, int attempt)
    {
        auto *me = static_cast<WriterWait *>(self);
        if (attempt == 0) {
            me->gaveUp = GaveUp::No;
            me->lastSeen = me->seen();
            me->sinceChange.start();
            me->waiting.start();
        }
        if (me->job && me->job->stopRequested()) {
            me->gaveUp = GaveUp::Stopped;
            return 0;
        }
        // Looking at the files costs two system calls: every tenth of a second is often enough.
        if (attempt % 8 == 7) {
            if (QByteArray now = me->seen(); now != me->lastSeen) {
                me->lastSeen = std::move(now);
                me->sinceChange.start();
            } else if (me->sinceChange.elapsed() >= me->stallLimit.count()) {
                me->gaveUp = GaveUp::Stalled;
                return 0;
            }
        }
        // A short wait is no news; a longer one is shown, so no one takes the job for hung.
        if (me->job && me->waiting.elapsed() >= 500)
            me->job->noteWaitingForWriter();
        // Short sleeps: the other writer leaves the lock free only between its batches.
        sqlite3_sleep(attempt < 10 ? 2 : 12);
        return 1;
    }
};

Connection::Connection(sqlite3 *db, const QString &fileName)
    : m_db(db), m_fileName(fileName), m_wait(std::make_unique<WriterWait>())
{
    m_wait->fileName = fileName;
    sqlite3_busy_handler(m_db, &WriterWait::handle, m_wait.get());
}

QByteArray Connection::readFileStart(int bytes) const
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        fail(QStringLiteral("Cannot read the catalogue's header"));
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        fail(QStringLiteral("Cannot read the catalogue's size"));
    QByteArray start(int(std::min<sqlite3_int64>(size, bytes)), Qt::Uninitialized);
    if (!start.isEmpty() && file->pMethods->xRead(file, start.data(), int(start.size()), 0) != SQLITE_OK)
        fail(QStringLiteral("Cannot read the catalogue's header"));
    return start;
}

void Connection::setWriterStallLimit(std::chrono::milliseconds limit)
{
    m_wait->stallLimit = limit;
}

WaitingJob::WaitingJob(Connection &connection, JobProgress *progress)
    : m_connection(connection), m_previous(connection.m_wait->job)
{
    m_connection.m_wait->job = progress;
}

WaitingJob::~WaitingJob()
{
    m_connection.m_wait->job = m_previous;
}

Connection Connection::open(const QString &fileName, bool create)
{
    return open(fileName, fileName.toUtf8(), SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
}

Connection Connection::openImmutable(const QString &fileName)
{
    // Immutable reaches SQLite only in the form of a URI, where the path is percent-encoded. It
    // concerns the main file alone: the connection may still write the files it attaches, and make
    // them (an attached file is opened with the connection's own flags).
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(fileName).absoluteFilePath(), "/") +
                           "?immutable=1";
    return open(fileName, uri, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
}

Connection Connection::openOrReadAsItIs(const QString &fileName, bool create)
{
    Connection connection = open(fileName, create);
    if (!connection.isReadOnly() || QFileInfo(fileName + QStringLiteral("-wal")).size() > 0)
        return connection;
    if ((sqlite3_exec(connection.handle(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) &
         0xff) == SQLITE_CANTOPEN)
        return openImmutable(fileName);
    return connection;
}

Connection Connection::open(const QString &fileName, const QByteArray &location, int flags)
{
    // Each connection is used by one thread at a time, so SQLite's global counting of memory only
    // costs a lock around every allocation. It must be said before SQLite starts.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });

    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(location.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DbError(QStringLiteral("Cannot open the catalogue %1: %2").arg(fileName, reason));
    }
    sqlite3_extended_result_codes(db, 1);
    // What a catalogue file holds is data, never code to run: functions with side effects stay out of
    // anything its schema defines, should a file received from someone else carry such a definition.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Another connection (a worker thread's, another process's) may hold the write lock: the
    // connection waits for it (WriterWait).
    Connection connection(db, fileName);
    // Direct only: a trigger or view written into the file cannot call it.
    if (sqlite3_create_function_v2(db, "keep_row", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, KeepRow,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        connection.fail(QStringLiteral("Cannot add keep_row()"));
    // The order of names as people read them, for the listings' ORDER BY. No index or other part of
    // the schema names it, so other programs (the sqlite3 shell) can still write the catalogue.
    if (sqlite3_create_collation_v2(db, "NATURAL_ORDER", SQLITE_UTF8, nullptr, CollateNatural, nullptr) != SQLITE_OK)
        connection.fail(QStringLiteral("Cannot add the NATURAL_ORDER collation"));
    return connection;
}

Connection::Connection(Connection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_fileName(std::move(other.m_fileName)),
      m_wait(std::move(other.m_wait)),
      m_singlePasses(std::exchange(other.m_singlePasses, 0))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_fileName = std::move(other.m_fileName);
        m_wait = std::move(other.m_wait);
        m_singlePasses = std::exchange(other.m_singlePasses, 0);
    }
    return *this;
}

Connection::~Connection()
{
    sqlite3_close_v2(m_db);
}

void Connection::fail(const QString &what) const
{
    if ((sqlite3_errcode(m_db) & 0xff) == SQLITE_BUSY && m_wait) {
        switch (std::exchange(m_wait->gaveUp, WriterWait::GaveUp::No)) {
        case WriterWait::GaveUp::Stopped:
            throw DbError(QStringLiteral("%1 in the catalogue %2: stopped while waiting for another program that"
                                         " is writing to the catalogue")
                              .arg(what, m_fileName));
        case WriterWait::GaveUp::Stalled:
            throw DbError(QStringLiteral("%1 in the catalogue %2: another program holds the catalogue for"
                                         " writing and has written nothing for %3 seconds")
                              .arg(what, m_fileName)
                              .arg(m_wait->stallLimit.count() / 1000));
        case WriterWait::GaveUp::No:
            break;
        }
    }
    throw DbError(QStringLiteral("%1 in the catalogue %2: %3").arg(what, m_fileName, sqliteMessage(m_db)));
}

void Connection::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Database error"));
}

Statement Connection::prepare(const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Database error"));
    return Statement(this, stmt);
}

std::int64_t Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_db);
}

bool Connection::isReadOnly() const
{
    return sqlite3_db_readonly(m_db, "main") == 1;
}

Statement::Statement(Statement &&other) noexcept
    : m_connection(other.m_connection), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_connection = other.m_connection;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_connection->fail(QStringLiteral("Database error"));
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    // Names keep their bytes (see NativeName.h); any other text is plain UTF-8 this way too.
    return bindUtf8(index, ToNativeName(value));
}

Statement &Statement::bindUtf8(int index, const QByteArray &utf8)
{
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_connection->fail(QStringLiteral("Database error"));
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_connection->fail(QStringLiteral("Database error"));
    return *this;
}

Statement &Statement::bindBlob(int index, QByteArrayView bytes)
{
    // A zero-length blob, not NULL, for empty bytes: the column holds what was given.
    if (sqlite3_bind_blob64(m_stmt, index, bytes.data() ? bytes.data() : "", sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK)
        m_connection->fail(QStringLiteral("Database error"));
    return *this;
}

Statement &Statement::bind(int index, RowFilter &filter)
{
    if (sqlite3_bind_pointer(m_stmt, index, &filter, kRowFilterType, nullptr) != SQLITE_OK)
        m_connection->fail(QStringLiteral("Database error"));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_connection->fail(QStringLiteral("Database error"));
}

void Statement::run()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

std::int64_t Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    return FromNativeName(bytes(column));
}

QByteArrayView Statement::bytes(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Transaction::Transaction(Connection &connection, Lock lock) : m_connection(connection)
{
    m_connection.exec(lock == Lock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    m_open = true;
}

Transaction::~Transaction()
{
    // A failed statement may already have ended the transaction (a full disk does): nothing to undo.
    if (m_open && !sqlite3_get_autocommit(m_connection.handle()))
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    // What SQLite rolled back by itself cannot be committed; saying so keeps the caller from
    // believing its rows were kept.
    if (sqlite3_get_autocommit(m_connection.handle())) {
        m_open = false;
        throw DbError(QStringLiteral("The last changes were lost in the catalogue %1: the transaction was"
                                     " rolled back")
                          .arg(m_connection.fileName()));
    }
    m_connection.exec("COMMIT");
    m_open = false;
}

bool Transaction::isActive() const
{
    return m_open && !sqlite3_get_autocommit(m_connection.handle());
}

BatchTransaction::BatchTransaction(Connection &connection, std::function<void()> beforeCommit, Lock lock)
    : m_connection(connection), m_beforeCommit(std::move(beforeCommit)), m_lock(lock)
{
}

void BatchTransaction::aboutToWrite()
{
    if (m_transaction)
        return;
    m_transaction.emplace(m_connection, m_lock);
    m_rows = 0;
    m_age.start();
}

void BatchTransaction::rowWritten()
{
    // Batches end by age: every commit writes each index page its rows touched once more, so the
    // more rows a commit takes, the less is written for the same rows (at two seconds, under four
    // times what the catalogue grows by). The cap only keeps one batch's changed pages within the
    // page cache, which would otherwise spill them into the log mid-batch.
    constexpr int kRowsPerBatch = 100000;
    if (++m_rows >= kRowsPerBatch)
        commitBatch();
    else
        commitIfDue();
}

void BatchTransaction::commitIfDue()
{
    constexpr qint64 kBatchMilliseconds = 2000;
    // Reading the clock costs next to nothing beside a row insert.
    if (m_transaction && m_age.hasExpired(kBatchMilliseconds))
        commitBatch();
}

void BatchTransaction::commit()
{
    if (m_transaction)
        commitBatch();
}

void BatchTransaction::commitBatch()
{
    // Whatever happens, this batch is over: a failed commit leaves nothing open to write into.
    struct End
    {
        std::optional<Transaction> &batch;
        ~End() { batch.reset(); }
    } end{m_transaction};
    // Totals written after SQLite rolled the batch back by itself would land outside any
    // transaction and count rows that are not there.
    if (m_beforeCommit && m_transaction->isActive())
        m_beforeCommit();
    m_transaction->commit();
}

ReadTransaction::ReadTransaction(Connection &connection) : m_connection(connection)
{
    if (!sqlite3_get_autocommit(m_connection.handle()))
        return;
    m_connection.exec("BEGIN");
    m_began = true;
}

ReadTransaction::~ReadTransaction()
{
    // Nothing was written: a commit ends it, and should that fail, a rollback loses nothing. A
    // failed statement may have ended it already.
    if (!m_began || sqlite3_get_autocommit(m_connection.handle()))
        return;
    if (sqlite3_exec(m_connection.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

SinglePass::SinglePass(Connection &connection) : m_connection(connection)
{
    if (m_connection.m_singlePasses > 0) {
        ++m_connection.m_singlePasses;
        return;
    }
    Statement size = m_connection.prepare("PRAGMA cache_size");
    size.step();
    m_cacheSize = size.int64(0);
    // Enough for the pages a statement holds at once (its path down each tree it reads) and the
    // top of the trees it comes back through; a page beyond those is memory touched for the first
    // time, which costs more than reading the page again would.
    m_connection.exec("PRAGMA cache_size = 16");
    m_connection.m_singlePasses = 1;
}

SinglePass::~SinglePass()
{
    if (--m_connection.m_singlePasses > 0)
        return;
    // Only a bad number fails here, and this one is the connection's own.
    const QByteArray restore = "PRAGMA cache_size = " + QByteArray::number(m_cacheSize);
    sqlite3_exec(m_connection.handle(), restore.constData(), nullptr, nullptr, nullptr);
}

StopOnRequest::StopOnRequest(Connection &connection, const JobProgress *progress)
    : m_connection(connection), m_progress(progress)
{
    if (m_progress)
        sqlite3_progress_handler(m_connection.handle(), 10000, &StopOnRequest::check, this);
}

StopOnRequest::~StopOnRequest()
{
    if (m_progress)
        sqlite3_progress_handler(m_connection.handle(), 0, nullptr, nullptr);
}

int StopOnRequest::check(void *self)
{
    auto *me = static_cast<StopOnRequest *>(self);
    if (me->m_progress->stopRequested())
        me->m_stopped = true;
    return me->m_stopped ? 1 : 0;
}

} // namespace cdk::db
