// verify: reads a mounted volume and compares it with what was recorded.
#include "cli/Command.h"

#include "platform/Directory.h"
#include "scan/VolumeVerifier.h"
#include "store/Catalogue.h"

#include <QDateTime>

namespace cdk::cli {

namespace {

// Prints each file found not as recorded as it is found, a line or a JSON object.
class FindingPrinter final : public VerifyListener
{
public:
    // The array pointer picks the output form: null gives tab-separated text lines, non-null gives
    // one JSON object per finding. The context and runner are held by reference, so both must
    // outlive the printer.
    FindingPrinter(const Context &context, ScanRunner &runner, JsonArray *array)
        : m_context(context), m_runner(runner), m_array(array)
    {
    }

    // Each finding is printed as soon as it is reported, inside the runner's printResult call.
    void found(const VerifiedFile &file) override
    {
        m_runner.printResult([&] {
            if (m_array) {
                // Only what applies: a missing file has no size on the disk, a new one no record.
                QJsonObject object{{QStringLiteral("record"), QStringLiteral("file")},
                                   {QStringLiteral("finding"), FindingName(file.finding)},
                                   {QStringLiteral("path"), file.path}};
                if (file.finding != Finding::Missing)
                    object.insert(QStringLiteral("size"), qint64(file.size));
                if (file.finding != Finding::New) {
                    // Only recorded files carry a file number, recorded size and whether a time
                    // was recorded.
                    object.insert(QStringLiteral("file_number"), qint64(file.number));
                    object.insert(QStringLiteral("recorded_size"), qint64(file.storedSize));
                    object.insert(QStringLiteral("recorded_time_known"), file.storedTimeKnown);
                }
                if (!file.reason.isEmpty())
                    object.insert(QStringLiteral("reason"), file.reason);
                m_array->add(object);
                return;
            }
            // Only one detail is appended, in this order of precedence. A Changed file of 120
            // bytes recorded as 100 gets "\t120 bytes, recorded 100". A Changed file whose size
            // matches falls through to its reason, if it has one.
            QString line = FindingName(file.finding) + QLatin1Char('\t') + file.path;
            if (file.finding == Finding::Changed && file.size != file.storedSize)
                line += QStringLiteral("\t%1 bytes, recorded %2").arg(file.size).arg(file.storedSize);
            else if (file.finding == Finding::Decayed && !file.storedTimeKnown)
                line += QStringLiteral("\tno time recorded");
            else if (!file.reason.isEmpty())
                line += QLatin1Char('\t') + file.reason;
            m_context.out(line + QLatin1Char('\n'));
        });
    }

private:
    const Context &m_context;
    ScanRunner &m_runner;
    JsonArray *m_array;
};

} // namespace

// Verifies the volume named by the first argument, optionally at the folder given as the second
// argument. It returns 1 when interrupted, when data decayed or was unreadable, or when the runner
// counted problems, and 0 otherwise. It throws when the verification failed.
int RunVerify(Context &context)
{
    VerifyVolumeRequest request;
    {
        // The catalogue handle lives only for this block, so it ends before the verification runs;
        // only the database directory and the resolved volume are kept.
        const auto catalogue = context.openCatalogue();
        request.databaseDirectory = catalogue->databaseDirectory();
        request.volume = ResolveVolume(*catalogue, context.args[0]);
    }
    if (context.args.size() > 1) {
        // Without a second argument, rootPath is left unset for VerifyVolume to handle.
        if (platform::KindOfPath(context.args[1]) != platform::PathKind::Folder)
            throw Error(QStringLiteral("%1 is not a folder").arg(context.args[1]));
        request.rootPath = platform::AbsolutePath(context.args[1]);
    }

    ScanRunner runner(context);
    VerifyVolumeResult result;
    {
        // The JSON array lives only in this block, so its lifetime ends before the closing
        // messages are written to the error stream.
        std::unique_ptr<JsonArray> array;
        if (context.json)
            array = std::make_unique<JsonArray>(context);
        FindingPrinter printer(context, runner, array.get());
        runner.run([&] { result = VerifyVolume(request, runner.progress(), runner, printer); });
        // The summary object is added only after a run that was neither stopped nor failed, so an
        // interrupted or failed run yields only its file records.
        if (array && result.failure.isEmpty() && !result.stopped) {
            const VerifyCounts &c = result.counts;
            array->add(QJsonObject{
                {QStringLiteral("record"), QStringLiteral("summary")},
                {QStringLiteral("volume_number"), qint64(request.volume)},
                {QStringLiteral("root"), result.root},
                {QStringLiteral("verified_at"),
                 QDateTime::fromSecsSinceEpoch(result.verifiedAt).toUTC().toString(Qt::ISODate)},
                {QStringLiteral("unchanged"), qint64(c.unchanged)},
                {QStringLiteral("decayed"), qint64(c.decayed)},
                {QStringLiteral("changed"), qint64(c.changed)},
                {QStringLiteral("missing"), qint64(c.missing)},
                {QStringLiteral("unreadable"), qint64(c.unreadable)},
                {QStringLiteral("new"), qint64(c.newFiles)},
                {QStringLiteral("unchecked"), qint64(c.unchecked)}});
        }
    }
    // Interruption is checked before failure, so a stopped run returns 1 without throwing.
    if (result.stopped) {
        context.err(QStringLiteral("Interrupted by user: the volume's last verification stays as it was.\n"));
        return 1;
    }
    if (!result.failure.isEmpty())
        throw Error(QStringLiteral("the verification of %1 ended early, nothing was stored: %2")
                        .arg(result.root, result.failure));
    context.err(QStringLiteral("Verified %1: %2\n").arg(result.root, result.counts.summary()));
    // Files gone or changed on purpose are news; a disk that lost data or cannot be read is a failure,
    // a folder that could not be listed too (told above), even when none of its files was recorded.
    return result.counts.decayed > 0 || result.counts.unreadable > 0 || runner.problems() > 0 ? 1 : 0;
}

} // namespace cdk::cli
