/*
 * Shared support for the command-line commands: a Context locates the catalogue folder, opens the
 * catalogue (upgrading its layout when needed), asks for confirmation, and prints through the
 * stream functions; JsonArray streams a JSON array object by object. ScanRunner runs a job on a
 * JobThread and, from the calling thread, polls it every 100 ms: it turns Ctrl+C into a stop
 * request and draws a progress line on standard error. Per-file messages from the worker and
 * results printed through printResult clear that line first under one shared mutex. InterruptGuard
 * swaps the SIGINT handler for one that only sets an atomic flag, which the polling loop reads.
 */
#include "cli/Command.h"

#include "core/JobEstimate.h"
#include "core/JobThread.h"
#include "core/Settings.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>

#include <algorithm>
#include <chrono>
#include <csignal>

namespace cdk::cli {

namespace {

// One flag for the whole process, set from the signal handler and read by ScanRunner::run; every
// InterruptGuard clears it on construction.
std::atomic<bool> g_interrupted{false};

// C linkage for use with std::signal; the handler only stores to an atomic, one of the few things
// a signal handler may do.
extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
}

QMutex g_errLock; // the progress line and the messages of the worker share one terminal line

} // namespace

InterruptGuard::InterruptGuard()
{
    // Clears a Ctrl+C left over from an earlier job, so it cannot stop this one the moment it
    // starts.
    g_interrupted.store(false);
    // The previous handler is kept so the destructor can put it back once the job is over.
    m_old = std::signal(SIGINT, OnInterrupt);
}

InterruptGuard::~InterruptGuard()
{
    std::signal(SIGINT, m_old);
}

bool InterruptGuard::interrupted() const
{
    return g_interrupted.load();
}

QStringList Context::values(const char *option) const
{
    // The hash hands them out newest first.
    QStringList given = options.values(QLatin1String(option));
    // With --exclude a --exclude b, QMultiHash::values gives b, a; reversing yields a, b, the
    // order typed.
    std::reverse(given.begin(), given.end());
    return given;
}

bool Context::createsCatalogue() const
{
    // Only these two commands may bring a catalogue into being; every other command needs one
    // already.
    return command == QLatin1String("add") || command == QLatin1String("import");
}

QString Context::databaseDirectory() const
{
    const QString dir = databaseOption.isEmpty()
                            ? LoadSettings(SettingsFilePath(QStringLiteral("cdkorv"))).databasePath
                            : QDir(databaseOption).absolutePath();
    if (createsCatalogue()) {
        // The folder is created only when --db named it; the folder from the desktop settings is
        // returned as it is, without being created or checked here.
        if (!databaseOption.isEmpty() && !QDir().mkpath(dir))
            throw Error(QStringLiteral("cannot create the catalogue folder %1").arg(dir));
    } else if (!QFileInfo(CatalogueFilePath(dir)).isFile()) {
        // Raised before the catalogue is ever opened, so a command that only reads never leaves an
        // empty catalogue file behind.
        throw Error(QStringLiteral("there is no catalogue in %1 (add a volume first)").arg(dir));
    }
    return dir;
}

std::unique_ptr<Catalogue> Context::openCatalogue() const
{
    const QString directory = databaseDirectory();
    const Catalogue::OpenMode mode =
        createsCatalogue() ? Catalogue::OpenMode::CreateIfMissing : Catalogue::OpenMode::ExistingOnly;
    // A non-null result needs no upgrade; a null one leads to the upgrade below.
    if (std::unique_ptr<Catalogue> current = Catalogue::OpenIfCurrent(directory, mode))
        return current;
    // On millions of files the upgrade takes a minute: said first, so no one takes the command for
    // hung, then shown as it goes; Ctrl+C rolls it back.
    err(QStringLiteral("Upgrading the catalogue %1 to the layout of this version; until it is done, the catalogue"
                       " keeps its old layout\n")
            .arg(CatalogueFilePath(directory)));
    // Running the upgrade through a ScanRunner gives it a progress line and a Ctrl+C stop;
    // whatever the constructor throws is rethrown by run, so the closing message is printed only
    // after a finished upgrade.
    ScanRunner runner(*this);
    std::unique_ptr<Catalogue> catalogue;
    runner.run([&] { catalogue = std::make_unique<Catalogue>(directory, mode, &runner.progress()); });
    err(QStringLiteral("The catalogue is upgraded\n"));
    return catalogue;
}

bool Context::confirm(const QString &question, const QString &what) const
{
    // --yes answers yes even on a terminal, without asking.
    if (yes)
        return true;
    if (!io.stdinIsTerminal)
        throw UsageError(QStringLiteral("%1 needs --yes when no one can be asked").arg(what));
    io.err(question + QStringLiteral(" [y/N] "));
    const std::optional<QString> answer = io.readLine();
    // End of input counts as no; " Y " becomes "y" and is accepted, and anything else is a
    // refusal.
    const QString a = answer.value_or(QString()).trimmed().toLower();
    return a == QLatin1String("y") || a == QLatin1String("yes");
}

JsonArray::JsonArray(const Context &context) : m_context(context)
{
    // Output shape: no objects gives "[]\n"; two give "[\n{...},\n{...}\n]\n", each object on one
    // compact line.
    m_context.out(QStringLiteral("["));
}

JsonArray::~JsonArray()
{
    // Runs during stack unwinding too, so output that a failure cuts short is still a closed
    // array.
    m_context.out(m_first ? QStringLiteral("]\n") : QStringLiteral("\n]\n"));
}

void JsonArray::add(const QJsonObject &object)
{
    m_context.out((m_first ? QStringLiteral("\n") : QStringLiteral(",\n")) +
                  QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    m_first = false;
}

void ScanRunner::message(const QString &line)
{
    QMutexLocker lock(&g_errLock);
    // exchange clears the flag as it reads it, so the line is erased once; "\r\x1b[K" returns to
    // column one and erases to the line's end.
    if (m_lineShown.exchange(false))
        m_context.err(QStringLiteral("\r\x1b[K"));
    m_context.err(line + QLatin1Char('\n'));
}

void ScanRunner::fileFailed(const QString &statusText, const QString &reason)
{
    // Called from the worker thread, hence the atomic counter.
    ++m_problems;
    message(QStringLiteral("%1 (%2)").arg(statusText, reason));
}

void ScanRunner::folderSkipped(const QString &folder, const QString &reason)
{
    ++m_problems;
    message(QStringLiteral("Folder left out: %1 (%2)").arg(folder, reason));
}

void ScanRunner::printResult(const std::function<void()> &print)
{
    // The lock is held through print, so the polling loop cannot redraw the progress line in the
    // middle of the output; the next tick draws it again.
    QMutexLocker lock(&g_errLock);
    if (m_lineShown.exchange(false))
        m_context.err(QStringLiteral("\r\x1b[K"));
    print();
}

QString ScanRunner::progressLine(double seconds) const
{
    const std::int64_t files = m_progress.files();
    QString folder = m_progress.currentFolder();
    // Keeps the last 57 characters after "...", 60 in all, so the line's tail, the deepest folder,
    // stays visible.
    if (folder.size() > 60)
        folder = QStringLiteral("...") + folder.right(57);
    const std::optional<double> part = ShareDone(m_progress);
    if (!part)
        return QStringLiteral("%1 files, %2 files/s  %3").arg(files).arg(qint64(files / seconds)).arg(folder);
    QString left;
    if (const std::optional<std::int64_t> secondsLeft = SecondsLeft(m_progress, seconds))
        left = QStringLiteral(", %1:%2 left").arg(*secondsLeft / 60).arg(*secondsLeft % 60, 2, 10, QLatin1Char('0'));
    // A whole mount's totals are the file system's own counts: either may be missing.
    const std::int64_t filesTotal = m_progress.filesTotal(), bytesTotal = m_progress.bytesTotal();
    QString done = filesTotal > 0 ? QStringLiteral("%1 of %2 files").arg(files).arg(filesTotal)
                                  : QStringLiteral("%1 files").arg(files);
    if (bytesTotal > 0)
        done += QStringLiteral(", %1 of %2").arg(SizeText(m_progress.bytes()), SizeText(bytesTotal));
    // The percentage is truncated, not rounded: a share of 0.999 shows 99%.
    return QStringLiteral("%1 (%2%)%3  %4").arg(done).arg(int(*part * 100)).arg(left, folder);
}

void ScanRunner::run(const std::function<void()> &job)
{
    InterruptGuard interrupts;
    JobThread worker(job);
    QElapsedTimer clock;
    clock.start();
    bool waitShown = false;
    while (!worker.waitFor(std::chrono::milliseconds(100))) {
        // Ctrl+C only asks the job to stop; the loop keeps polling until the job returns by
        // itself.
        if (g_interrupted.load())
            m_progress.requestStop();
        // Said once per spell of waiting, on a terminal or not: a script's log shows why it took long.
        const bool waiting = m_progress.waitingForWriter();
        // waitShown holds the previous tick's state, so the message comes once when waiting
        // begins, and again only after a tick without it.
        if (waiting && !waitShown)
            message(WaitingForWriterText());
        waitShown = waiting;
        // Without a terminal no progress line is drawn, but stop requests and the waiting message
        // are still handled.
        if (!m_context.io.stderrIsTerminal)
            continue;
        // At least 1 ms, so the rate never divides by zero on the first tick.
        const QString line = progressLine(std::max<double>(clock.elapsed(), 1) / 1000.0);
        QMutexLocker lock(&g_errLock);
        m_context.err(QStringLiteral("\r\x1b[K") + line);
        m_lineShown.store(true);
    }
    worker.wait();
    if (m_lineShown.exchange(false))
        m_context.err(QStringLiteral("\r\x1b[K"));
    // Rethrown only after the progress line was erased; unwinding then destroys the guard, which
    // puts the old SIGINT handler back.
    if (const std::exception_ptr failure = worker.exception())
        std::rethrow_exception(failure);
}

std::int64_t ResolveVolume(Catalogue &catalogue, const QString &text)
{
    CatalogueBrowser browser(catalogue);
    bool isNumber = false;
    // A text that parses as a number is looked up only as a number, so a volume whose name is all
    // digits cannot be chosen by its name.
    const std::int64_t number = text.toLongLong(&isNumber);
    const std::vector<std::int64_t> found =
        isNumber ? (browser.volume(number) ? std::vector<std::int64_t>{number} : std::vector<std::int64_t>{})
                 : browser.volumesNamed(text);
    if (found.empty())
        throw Error(QStringLiteral("no volume %1 in the catalogue (see 'cdkorv-cli volumes')").arg(text));
    if (found.size() > 1)
        throw Error(
            QStringLiteral("several volumes are named %1; give its number instead (see 'cdkorv-cli volumes')")
                .arg(text));
    return found.front();
}

QString SizeText(std::int64_t bytes)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at PiB, the last unit, however large the value.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // Below 1024 the exact count is given, "1023 bytes"; 1536 gives "1.5 KiB" and 1048576 gives
    // "1.0 MiB".
    if (unit == 0)
        return QStringLiteral("%1 bytes").arg(bytes);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

} // namespace cdk::cli
