/*
 * Shows the outcome of one volume verification: a summary line, a sortable table of the files not
 * as recorded, and a button that saves that table. VerifyFindingsModel owns the findings, moved in
 * by the dialog, and serves one row per file. Sizes are given as raw byte counts under
 * Qt::UserRole, which the dialog's QSortFilterProxyModel sorts by, so sizes sort by number rather
 * than by formatted text. Saving goes through SaveListAs with m_askFile, which setSaveFileQuestion
 * can replace.
 */
#include "ui/scan/VerifyReport.h"

#include "scan/Checksum.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

QString ChecksumText(const std::optional<std::int32_t> &crc32, const std::array<std::int32_t, 4> &md5)
{
    // Without a CRC32 the cell stays empty, whatever the MD5 words hold.
    if (!crc32)
        return {};
    QString text = Crc32ExportText(*crc32);
    // The MD5 is appended only when at least one of its four words is non-zero.
    if (md5 != std::array<std::int32_t, 4>{})
        text += QStringLiteral(" MD5 ") + Md5ToHex(md5[0], md5[1], md5[2], md5[3]);
    return text;
}

QString NoteOf(const VerifiedFile &file)
{
    // A reason carried by the finding takes the place of any note made here.
    if (!file.reason.isEmpty())
        return file.reason;
    // Only a decayed file with no stored time gets a note of its own; any other finding without a
    // reason gets none.
    if (file.finding == Finding::Decayed && !file.storedTimeKnown)
        return QObject::tr("no time recorded: an edit cannot be told from decay");
    return {};
}

} // namespace

VerifyFindingsModel::VerifyFindingsModel(std::vector<VerifiedFile> files, QObject *parent)
    : QAbstractTableModel(parent), m_files(std::move(files))
{
}

int VerifyFindingsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, one per finding.
    return parent.isValid() ? 0 : int(m_files.size());
}

int VerifyFindingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant VerifyFindingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VerifiedFile &file = m_files[std::size_t(index.row())];
    // A missing file has no size on disk and a new file no recorded size; those size cells stay
    // empty in every role.
    const bool onDisk = file.finding != Finding::Missing;
    const bool recorded = file.finding != Finding::New;
    const auto size = [&](bool applies, std::int64_t bytes) -> QVariant {
        if (!applies)
            return {};
        // Qt::UserRole is the proxy's sort role, so sizes sort by byte count; ExactValueRole gives
        // the same number.
        if (role == ExactValueRole || role == Qt::UserRole)
            return qint64(bytes);
        // The tool tip gives the exact count, such as "1,536 bytes" in an English locale, while
        // the display rounds it to a data size.
        if (role == Qt::ToolTipRole)
            return QObject::tr("%1 bytes").arg(QLocale().toString(qint64(bytes)));
        if (role == Qt::DisplayRole)
            return QLocale().formattedDataSize(bytes);
        return {};
    };
    switch (index.column()) {
    case Size:
        return size(onDisk, file.size);
    case RecordedSize:
        return size(recorded, file.storedSize);
    default:
        break;
    }
    // The size columns have answered above; the text columns below give the same string for
    // display, tool tip and sort, so they sort as text.
    if (role == Qt::TextAlignmentRole)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::UserRole)
        return {};
    switch (index.column()) {
    case State:
        return FindingName(file.finding);
    case Path:
        return file.path;
    case RecordedChecksum:
        return ChecksumText(file.storedCrc32, file.storedMd5);
    case FoundChecksum:
        return ChecksumText(file.foundCrc32, file.foundMd5);
    case Note:
        return NoteOf(file);
    default:
        return {};
    }
}

QVariant VerifyFindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and roles other than display fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case State:
        return tr("Found");
    case Path:
        return tr("Path");
    case Size:
        return tr("Size");
    case RecordedSize:
        return tr("Recorded size");
    case RecordedChecksum:
        return tr("Recorded checksum");
    case FoundChecksum:
        return tr("Found checksum");
    case Note:
        return tr("Note");
    default:
        return {};
    }
}

VerifyReportDialog::VerifyReportDialog(const QString &volumeName, const VerifyVolumeResult &result,
                                       std::vector<VerifiedFile> files, QWidget *parent)
    : QDialog(parent), m_volumeName(volumeName), m_askFile(&AskSaveFile)
{
    setObjectName(QStringLiteral("FormVerifyReport"));
    setWindowTitle(tr("Verification of \"%1\"").arg(volumeName));
    // Taken before the files are moved into the model below.
    const bool nothingFound = files.empty();

    auto *summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("LabelVerifySummary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString counts = result.counts.summary();
    // A stopped run stored nothing, so its line names only the root and the counts; a finished one
    // adds when it was verified, read as seconds since the epoch.
    if (result.stopped)
        summary->setText(tr("Stopped before the end, so nothing was stored. Found so far in %1: %2.")
                             .arg(result.root, counts));
    else
        summary->setText(tr("Verified %1 on %2: %3.")
                             .arg(result.root,
                                  QLocale().toString(QDateTime::fromSecsSinceEpoch(result.verifiedAt), QLocale::ShortFormat),
                                  counts));

    auto *model = new VerifyFindingsModel(std::move(files), this);
    auto *sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(model);
    sorted->setSortRole(Qt::UserRole);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ListFindings"));
    m_list->setAccessibleName(tr("Files not as recorded"));
    m_list->setModel(sorted);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(-1, Qt::AscendingOrder); // in the order found until a header is clicked
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its contents except the path, which takes the remaining width and is
    // shortened in the middle.
    m_list->horizontalHeader()->setSectionResizeMode(VerifyFindingsModel::Path, QHeaderView::Stretch);

    auto *empty = new QLabel(tr("Every file is as recorded."), this);
    empty->setObjectName(QStringLiteral("LabelAllAsRecorded"));
    // Shown only for a finished run with no findings; a stopped run with none does not claim every
    // file is as recorded.
    empty->setVisible(nothingFound && !result.stopped);

    auto *buttons = new QDialogButtonBox(this);
    auto *save = buttons->addButton(tr("&Save list..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("ButtonSaveList"));
    // Nothing to save when the list is empty.
    save->setEnabled(!nothingFound);
    // Not auto-default, so Enter goes to Close instead of writing a file.
    save->setAutoDefault(false);
    auto *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, &VerifyReportDialog::saveList);
    // The Close button answers with rejected, which closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(m_list, 1);
    layout->addWidget(empty);
    layout->addWidget(buttons);
    resize(860, 420);
}

bool VerifyReportDialog::saveList()
{
    // Passes the sorting proxy rather than the source model; for a volume named "Photos" the
    // suggested name is "verify-Photos.csv".
    return SaveListAs(this, *m_list->model(), tr("verify-%1.csv").arg(m_volumeName), m_askFile);
}

} // namespace cdk::ui
