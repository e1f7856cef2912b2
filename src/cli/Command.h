#pragma once

#include "cli/Cli.h"
#include "core/Error.h"
#include "scan/ScanJob.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cdk {
class Catalogue;
}

namespace cdk::cli {

// A command line the tool cannot make sense of: exit status 2.
class UsageError final : public Error
{
public:
    using Error::Error;
};

// One parsed command line, handed to the command that runs it.
struct Context
{
    Streams &io;
    QString command;
    QStringList args;                // the positional arguments
    QMultiHash<QString, QString> options; // "--name" -> value; a flag maps to an empty text
    bool json = false;
    bool yes = false;
    QString databaseOption; // --db, empty when not given

    bool has(const char *option) const { return options.contains(QLatin1String(option)); }
    // The value of an option; the last one when it was given more than once.
    QString value(const char *option) const { return options.value(QLatin1String(option)); }
    // Every value of an option that may be given more than once, in the order given.
    QStringList values(const char *option) const;

    // The database directory: --db, else the desktop program's setting. A command that adds
    // volumes creates the folder when missing; every other one needs a catalogue there already
    // and fails with a clear message otherwise, so that looking never leaves an empty catalogue.
    QString databaseDirectory() const;
    // The catalogue in that directory; created only for a command that adds volumes.
    std::unique_ptr<Catalogue> openCatalogue() const;
    bool createsCatalogue() const;

    // Asks a yes/no question on the terminal; without a terminal only --yes says yes, and
    // without it the command refuses with a usage error naming `what`.
    bool confirm(const QString &question, const QString &what) const;

    void out(const QString &text) const { io.out(text); }
    void err(const QString &text) const { io.err(text); }
};

// Prints a JSON array one object at a time, so a long result never has to sit in memory whole.
class JsonArray final
{
public:
    explicit JsonArray(const Context &context);
    ~JsonArray();
    JsonArray(const JsonArray &) = delete;
    JsonArray &operator=(const JsonArray &) = delete;

    void add(const QJsonObject &object);

private:
    const Context &m_context;
    bool m_first = true;
};

// While it lives, Ctrl+C asks the running job to stop instead of killing the process, so the
// job can commit what it recorded or finish the file it is at.
class InterruptGuard final
{
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    bool interrupted() const;

private:
    void (*m_old)(int) = nullptr;
};

// Runs a scan job on a worker thread while this thread shows a progress line (files done,
// current folder, rate; with the job's totals, bytes done, the share done and the time left) on a
// terminal and turns Ctrl+C into a stop request. Per-file problems are printed as they come. What
// the job throws is thrown again here.
class ScanRunner final : public JobReporter
{
public:
    explicit ScanRunner(const Context &context) : m_context(context) {}

    void run(const std::function<void()> &job);
    JobProgress &progress() { return m_progress; }
    int problems() const { return m_problems; }

    void fileFailed(const QString &statusText, const QString &reason) override;
    void folderSkipped(const QString &folder, const QString &reason) override;

    // Lets a job print results while it runs (from its thread): the progress line is cleared first.
    void printResult(const std::function<void()> &print);

private:
    QString progressLine(double seconds) const;
    void message(const QString &line);

    const Context &m_context;
    JobProgress m_progress;
    std::atomic<int> m_problems{0};
    std::atomic<bool> m_lineShown{false};
};

// The volume named on the command line: a number, or a name that only one volume has.
std::int64_t ResolveVolume(Catalogue &catalogue, const QString &text);

// Human-readable size in binary units, e.g. "1.5 MiB".
QString SizeText(std::int64_t bytes);

// The commands.
int RunInfo(Context &context);
int RunAdd(Context &context);
int RunUpdate(Context &context);
int RunVolumes(Context &context);
int RunDupes(Context &context);
int RunMissing(Context &context);
int RunSearch(Context &context);
int RunExport(Context &context);
int RunImport(Context &context);
int RunDeleteVolume(Context &context);
int RunClear(Context &context);
int RunVerify(Context &context);
int RunReport(Context &context);
int RunCheck(Context &context);
int RunHistory(Context &context);
int RunUndo(Context &context);

} // namespace cdk::cli
