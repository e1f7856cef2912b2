#pragma once

#include "duplicates/DuplicateQuery.h"
#include "duplicates/WholeFolders.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace cdk {
class Catalogue;
}

namespace cdk::ui {

// The rows of one duplicate check, read once from DuplicateQuery and kept compact: folder and volume
// texts are shared by index, so a hundred thousand rows stay a few megabytes. The files the check
// found on no catalogued volume are rows of the same kind, without a twin, so that both lists have
// the same tools.
class DuplicateResultsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { FileName, Size, LocalPath, Volume, DbName, Match, State, ColumnCount };
    enum class RowState : unsigned char { Listed, Copied, Changed };

    explicit DuplicateResultsModel(QObject *parent = nullptr);

    struct Row
    {
        QString localName;
        QString twinName;
        QString note; // where a copy went, or what changed
        qint64 size = 0;
        CheckedFile local;
        std::vector<FileIdentity> twinsInFolder;
        int localFolder = 0; // index into m_folders
        int twinFolder = 0;  // index into m_folders
        int volume = 0;      // index into m_volumes
        int wholeFolder = -1; // index into m_wholeFolders of the whole folder it lies in, or -1
        std::int64_t twinFile = 0;   // the twin's ImageCo.Num
        std::int64_t twinVolume = 0; // the twin's MediaNum
        MatchStrength match = MatchStrength::SizeCrc32;
        unsigned char similarity = 0; // of a similar picture, in percent
        bool withinFolder = false;
        bool checked = false;
        RowState state = RowState::Listed;
    };

    // The rows as read, before any model holds them: made on any thread, then handed over.
    struct Loaded
    {
        std::vector<Row> rows;
        QStringList folders;
        QStringList volumes;
        std::vector<WholeFolder> wholeFolders;
    };
    // Reads every row of the query, then the check's `similar` pictures; for the worker that ran the
    // check, so the GUI thread never waits on it.
    static Loaded read(DuplicateQuery &query, const std::vector<DuplicateRow> &similar = {});
    // Reads the whole folders of the same check below `checkedFolder` and tells each row of `loaded`
    // which of them it lies in.
    static void readWholeFolders(Catalogue &catalogue, const QString &checkedFolder, Loaded &loaded);
    // Reads the files of the same check that no catalogued volume holds (MissingFilesQuery).
    static Loaded readMissing(Catalogue &catalogue);

    // Replaces the rows. A row starts checked when `autoCheck` is on, it is at least as sure as
    // `minimum`, and not all its twins lie inside the checked folder.
    void setRows(Loaded loaded, bool autoCheck, MatchStrength minimum);
    void setHighlight(const QColor &colour) { m_highlight = colour; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Sorts once by "Filename", "Size" or "Volume" in that column's own direction and flips it; the
    // other columns leave the order as it is. The list does not stay sorted afterwards.
    void sortByColumn(int column);

    QString localPath(int row) const;
    QString localName(int row) const { return m_rows[std::size_t(row)].localName; }
    QString description(int row) const; // the two lines of the memo
    QString twinPath(int row) const { return twinPath(m_rows[std::size_t(row)]); }
    QString volumeName(int row) const { return m_volumes[m_rows[std::size_t(row)].volume]; }
    QString matchText(int row) const;
    MatchStrength match(int row) const { return m_rows[std::size_t(row)].match; }
    // The twin's file number (ImageCo.Num) and volume number (MediaNum).
    std::int64_t twinFile(int row) const { return m_rows[std::size_t(row)].twinFile; }
    std::int64_t twinVolumeNumber(int row) const { return m_rows[std::size_t(row)].twinVolume; }
    QString stateText(int row) const { return m_rows[std::size_t(row)].note; }
    qint64 size(int row) const { return m_rows[std::size_t(row)].size; }
    // The row as an action's choice.
    ChosenDuplicate chosen(int row) const;
    bool isChecked(int row) const { return m_rows[std::size_t(row)].checked; }
    RowState state(int row) const { return m_rows[std::size_t(row)].state; }

    void setChecked(int row, bool checked);
    // Sets every row for which `wanted` gives a value to that value, in one change notice.
    void setEachChecked(const std::function<std::optional<bool>(int row)> &wanted);
    // Applies the start rule of load() again for another least strength.
    void applyStartChecks(bool autoCheck, MatchStrength minimum);
    std::vector<int> checkedRows() const;
    int checkedCount() const { return m_checkedCount; }
    // The bytes of the checked rows' files.
    qint64 checkedBytes() const { return m_checkedBytes; }

    // Folders whose every file is a duplicate: one entry for all their rows.
    int wholeFolderCount() const { return int(m_wholeFolders.size()); }
    const WholeFolder &wholeFolder(int folder) const { return m_wholeFolders[std::size_t(folder)].folder; }
    // Checked when all its listed rows are, unchecked when none is.
    Qt::CheckState wholeFolderCheckState(int folder) const;
    // How many of its rows are listed.
    int wholeFolderRows(int folder) const { return m_wholeFolders[std::size_t(folder)].rows; }
    void setWholeFolderChecked(int folder, bool checked);
    // Its listed rows, in the list's order.
    std::vector<int> rowsOfWholeFolder(int folder) const;

    // A copied row stays listed, marked and unchecked; a changed row likewise.
    void markRow(int row, RowState state, const QString &note);
    // Removes the given rows (any order), keeping the others in their order.
    void dropRows(std::vector<int> rows);

signals:
    // The checked rows, or their count or bytes, changed.
    void checksChanged();

private:
    static bool startsChecked(const Row &row, bool autoCheck, MatchStrength minimum);
    static int intern(QStringList &texts, QHash<QString, int> &index, const QString &text);
    QString twinPath(const Row &row) const;
    // Counts the checked rows again after a change of many.
    void recountChecks();

    struct WholeFolderTally
    {
        WholeFolder folder;
        int rows = 0;
        int checked = 0;
    };

    std::vector<Row> m_rows;
    std::vector<WholeFolderTally> m_wholeFolders;
    QStringList m_folders;
    QStringList m_volumes;
    std::array<bool, ColumnCount> m_descending{};
    QColor m_highlight;
    int m_checkedCount = 0;
    qint64 m_checkedBytes = 0;
};

// Everything the results of one check list, read in one go on the worker that ran the check.
struct CheckRows
{
    DuplicateResultsModel::Loaded duplicates;
    DuplicateResultsModel::Loaded missing;
    QStringList unreadable; // neither missing nor archived: what they hold is not known

    // `similar`: the check's similar pictures (DuplicateCheckResult::similar), listed after the copies.
    static CheckRows read(Catalogue &catalogue, const QString &checkedFolder,
                          const std::vector<DuplicateRow> &similar = {});
};

} // namespace cdk::ui
