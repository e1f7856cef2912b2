/*
 * Holds the rows of one duplicate check for the results lists. The static readers run on the
 * worker that ran the check and build a `Loaded` whose folder and volume texts are interned, so
 * each row keeps only small indexes into them. `setRows` then hands the rows to the model on the
 * GUI thread. After that the view reads cells through `data`. The checked count, bytes and
 * per-whole-folder tallies are kept two ways: one row at a time by `setChecked`, or by
 * `recountChecks` after bulk changes (`setEachChecked`, `dropRows`, `setRows`). Actions later mark
 * rows or drop them by index.
 */
#include "ui/duplicates/DuplicateResultsModel.h"

#include "platform/Directory.h"
#include "store/MissingFiles.h"

#include <QFont>

#include <algorithm>
#include <numeric>

namespace cdk::ui {

namespace {

// Letter case of ASCII letters only is ignored, as the masks do, so "é" and "É" stay apart.
int CompareAsciiNoCase(const QString &a, const QString &b)
{
    // Compares UTF-16 code units one by one, folding only a–z to upper case: "abc" against "ABD"
    // compares C with D and gives -1.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With an equal prefix the shorter text sorts first, so "ab" comes before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

DuplicateResultsModel::DuplicateResultsModel(QObject *parent) : QAbstractTableModel(parent) {}

// Gives the index of `text` in `texts`, appending it the first time it is seen: interning "/a",
// "/b", "/a" gives 0, 1, 0. `index` must have seen every entry of `texts`, or a text would be
// stored twice.
int DuplicateResultsModel::intern(QStringList &texts, QHash<QString, int> &index, const QString &text)
{
    const auto it = index.constFind(text);
    if (it != index.constEnd())
        return *it;
    texts << text;
    index.insert(text, int(texts.size() - 1));
    return int(texts.size() - 1);
}

// Rebuilds the twin path for the action only when the twin has a device, because `read` stored the
// row with an empty path.
ChosenDuplicate DuplicateResultsModel::chosen(int row) const
{
    const Row &held = m_rows[std::size_t(row)];
    ChosenDuplicate chosen{localPath(row), held.size, held.local, held.withinFolder, held.twinsInFolder};
    if (held.local.twin.device != 0)
        chosen.checked.twinPath = twinPath(held);
    return chosen;
}

DuplicateResultsModel::Loaded DuplicateResultsModel::read(DuplicateQuery &query,
                                                           const std::vector<DuplicateRow> &similar)
{
    Loaded loaded;
    QHash<QString, int> folders;
    QHash<QString, int> volumes;
    // Copies one found duplicate into a compact row, sharing its folder and volume texts with the
    // rows before it.
    const auto take = [&](const DuplicateRow &found) {
        Row row;
        row.localName = found.localName;
        row.twinName = found.twinName;
        row.size = found.localSize;
        row.local = found.local;
        row.local.twinPath.clear(); // made again from the shared folder texts when it is needed
        row.twinsInFolder = found.twinsInFolder;
        row.localFolder = intern(loaded.folders, folders, found.localFolder);
        row.twinFolder = intern(loaded.folders, folders, found.twinFolder);
        row.volume = intern(loaded.volumes, volumes, found.volumeName);
        row.twinFile = found.twinNum;
        row.twinVolume = found.twinVolumeNumber;
        row.match = found.match;
        row.similarity = static_cast<unsigned char>(found.similarity);
        row.withinFolder = found.withinFolder;
        loaded.rows.push_back(std::move(row));
    };
    // One `DuplicateRow` is filled again by each `next`; `take` copies what it needs out of it.
    DuplicateRow found;
    while (query.next(found))
        take(found);
    // Similar pictures are appended after every row of the query, so they always come last in the
    // list.
    for (const DuplicateRow &picture : similar)
        take(picture);
    // The rows live as long as the dialog, so spare capacity from growing is given back.
    loaded.rows.shrink_to_fit();
    return loaded;
}

DuplicateResultsModel::Loaded DuplicateResultsModel::readMissing(Catalogue &catalogue)
{
    Loaded loaded;
    QHash<QString, int> folders;
    QHash<QString, int> volumes;
    // Index 0 of both is the empty text: a missing file has no twin and no volume.
    intern(loaded.folders, folders, {});
    intern(loaded.volumes, volumes, {});
    // Each missing file's `twinName` stays empty and its `volume` and `twinFolder` stay 0, which
    // is the empty text interned above; so its twin path and volume show as empty.
    MissingFilesQuery query(catalogue, MissingFilesQuery::Kind::Missing);
    MissingFile found;
    while (query.next(found)) {
        Row row;
        row.localName = found.name;
        row.size = found.size;
        // A file of a size no catalogued file has was never read: its CRC32 is not known.
        row.local = CheckedFile{found.stamp, found.crc32.value_or(0), {}, {}};
        row.localFolder = intern(loaded.folders, folders, found.folder);
        loaded.rows.push_back(std::move(row));
    }
    loaded.rows.shrink_to_fit();
    return loaded;
}

// The whole folders found this way replace any that `loaded` held before.
void DuplicateResultsModel::readWholeFolders(Catalogue &catalogue, const QString &checkedFolder, Loaded &loaded)
{
    loaded.wholeFolders = WholeDuplicateFolders(catalogue, checkedFolder);
    if (loaded.wholeFolders.empty())
        return;
    QHash<QString, int> whole;
    for (std::size_t i = 0; i < loaded.wholeFolders.size(); ++i)
        whole.insert(loaded.wholeFolders[i].path, int(i));
    // Rows share their folders' texts: each folder is looked up once, up its parents.
    std::vector<int> ofFolder(std::size_t(loaded.folders.size()), -1);
    // Walks each distinct folder up through its parents while it is still longer than the checked
    // folder. The first match is the deepest whole folder that holds it. Example: checked "/c",
    // folder "/c/x/y", whole folder "/c/x": "/c/x/y" is not found, then "/c/x" is. When no '/' is
    // left, `left(0)` empties the text and ends the walk.
    for (qsizetype f = 0; f < loaded.folders.size(); ++f) {
        for (QString folder = loaded.folders[f]; folder.size() > checkedFolder.size();
             folder = folder.left(std::max<qsizetype>(0, folder.lastIndexOf(QLatin1Char('/'))))) {
            if (const auto found = whole.constFind(folder); found != whole.cend()) {
                ofFolder[std::size_t(f)] = *found;
                break;
            }
        }
    }
    // Rows reuse their folder's lookup, so a folder of many rows costs one walk.
    for (Row &row : loaded.rows)
        row.wholeFolder = ofFolder[std::size_t(row.localFolder)];
}

CheckRows CheckRows::read(Catalogue &catalogue, const QString &checkedFolder, const std::vector<DuplicateRow> &similar)
{
    CheckRows rows;
    {
        DuplicateQuery query(catalogue);
        rows.duplicates = DuplicateResultsModel::read(query, similar);
    }
    DuplicateResultsModel::readWholeFolders(catalogue, checkedFolder, rows.duplicates);
    rows.missing = DuplicateResultsModel::readMissing(catalogue);
    // The files whose content could not be read are kept only as paths, not as rows.
    MissingFilesQuery unread(catalogue, MissingFilesQuery::Kind::Unreadable);
    MissingFile file;
    while (unread.next(file))
        rows.unreadable << file.path();
    return rows;
}

// The reset tells the views that every row and index is new. The whole-folder tallies start at
// zero and are filled by `recountChecks`, which runs after the reset so that `checksChanged`
// follows it. Clearing `m_descending` makes the next sort of any column ascending.
void DuplicateResultsModel::setRows(Loaded loaded, bool autoCheck, MatchStrength minimum)
{
    beginResetModel();
    m_rows = std::move(loaded.rows);
    m_folders = std::move(loaded.folders);
    m_volumes = std::move(loaded.volumes);
    m_wholeFolders.clear();
    for (WholeFolder &folder : loaded.wholeFolders)
        m_wholeFolders.push_back({std::move(folder), 0, 0});
    m_descending = {};
    for (Row &row : m_rows)
        row.checked = startsChecked(row, autoCheck, minimum);
    endResetModel();
    recountChecks();
}

void DuplicateResultsModel::recountChecks()
{
    m_checkedCount = 0;
    m_checkedBytes = 0;
    for (WholeFolderTally &folder : m_wholeFolders) {
        folder.rows = 0;
        folder.checked = 0;
    }
    for (const Row &row : m_rows) {
        if (row.wholeFolder >= 0)
            ++m_wholeFolders[std::size_t(row.wholeFolder)].rows;
        if (row.checked) {
            ++m_checkedCount;
            m_checkedBytes += row.size;
            if (row.wholeFolder >= 0)
                ++m_wholeFolders[std::size_t(row.wholeFolder)].checked;
        }
    }
    emit checksChanged();
}

int DuplicateResultsModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: no valid index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DuplicateResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString DuplicateResultsModel::twinPath(const Row &row) const
{
    // Both `localPath` and `twinPath` join the shared folder text with the name at each call,
    // instead of storing whole paths per row.
    if (row.twinName.isEmpty())
        return {}; // a file with no twin: one that no catalogued volume holds
    return platform::JoinPath(m_folders[row.twinFolder], row.twinName);
}

QString DuplicateResultsModel::localPath(int row) const
{
    const Row &r = m_rows[std::size_t(row)];
    return platform::JoinPath(m_folders[r.localFolder], r.localName);
}

QString DuplicateResultsModel::description(int row) const
{
    const Row &r = m_rows[std::size_t(row)];
    // Only the text for a similar picture goes through `tr`; the copy text stays as it is.
    if (r.match == MatchStrength::Similar)
        return tr("File [%1] looks like a picture on volume [%2]: %3\nOriginal file name: [%4]")
            .arg(localPath(row), m_volumes[r.volume], MatchText(r.match, r.similarity), twinPath(r));
    return QStringLiteral("File [%1] has duplicate on volume [%2]\nOriginal file name: [%3]")
        .arg(localPath(row), m_volumes[r.volume], twinPath(r));
}

QString DuplicateResultsModel::matchText(int row) const
{
    const Row &r = m_rows[std::size_t(row)];
    const QString match = MatchText(r.match, r.similarity);
    return r.withinFolder ? match + QStringLiteral(", within the folder") : match;
}

QVariant DuplicateResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case FileName:
            return row.localName;
        case Size:
            return QString::number(row.size);
        case LocalPath:
            return m_folders[row.localFolder];
        case Volume:
            return m_volumes[row.volume];
        case DbName:
            return twinPath(row);
        case Match:
            return matchText(index.row());
        case State:
            return row.note;
        }
    }
    if (role == Qt::CheckStateRole && column == FileName)
        return row.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && (column == Size || column == Volume))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // The volume and twin columns take a colour only after `setHighlight` has given a valid one.
    if (role == Qt::ForegroundRole && (column == Volume || column == DbName) && m_highlight.isValid())
        return m_highlight;
    if (role == Qt::ToolTipRole) {
        // Paths are elided in the middle on screen; the whole path is a pointer away.
        switch (column) {
        case FileName:
            return localPath(index.row());
        case LocalPath:
            return m_folders[row.localFolder];
        case DbName:
            return twinPath(row);
        case Match:
            if (row.withinFolder)
                return tr(
                    "Every twin of this file lies inside the checked folder: acting on it could leave no "
                    "copy");
            break;
        case State:
            if (!row.note.isEmpty())
                return row.note;
            break;
        }
    }
    // A copied or changed row shows in italics in every column.
    if (role == Qt::FontRole && row.state != RowState::Listed) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    return {};
}

// Only the check box of the name column can be edited. It goes through `setChecked`, which keeps
// the counts and tallies right.
bool DuplicateResultsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != FileName)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant DuplicateResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        // `section` indexes the captions directly, so it must lie within 0 to ColumnCount-1.
        static const char *const captions[ColumnCount] = {"Filename", "Size",  "Local path", "Volume",
                                                          "DB name",  "Match", "State"};
        return QString::fromLatin1(captions[section]);
    }
    if (role == Qt::TextAlignmentRole && (section == Size || section == Volume))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags DuplicateResultsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == FileName)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

// Each sortable column keeps its own direction. The first sort of a column is ascending and each
// later one flips it.
void DuplicateResultsModel::sortByColumn(int column)
{
    if (column != FileName && column != Size && column != Volume)
        return;
    const bool descending = m_descending[std::size_t(column)];
    m_descending[std::size_t(column)] = !descending;
    const auto compare = [this, column](const Row &a, const Row &b) -> int {
        if (column == Size)
            return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
        if (column == Volume)
            return CompareAsciiNoCase(m_volumes[a.volume], m_volumes[b.volume]);
        return CompareAsciiNoCase(a.localName, b.localName);
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps rows that compare equal in the order they had before, so sorting by
    // volume after name keeps names in order within a volume.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(m_rows[std::size_t(a)], m_rows[std::size_t(b)]);
        return descending ? c > 0 : c < 0;
    });
    // `newPlace` maps each old row to its new row, for moving the persistent indexes. Example:
    // sizes [30, 10, 20] sort ascending to order [1, 2, 0], so newPlace is [2, 0, 1].
    std::vector<int> newPlace(m_rows.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newPlace[std::size_t(order[i])] = int(i);
        sorted.push_back(std::move(m_rows[std::size_t(order[i])]));
    }
    m_rows = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex &index : before)
        after << this->index(newPlace[std::size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Changes the counts by one row, so a call that changes nothing must return early, or it would
// count the row twice.
void DuplicateResultsModel::setChecked(int row, bool checked)
{
    Row &r = m_rows[std::size_t(row)];
    if (r.checked == checked)
        return;
    r.checked = checked;
    if (r.wholeFolder >= 0)
        m_wholeFolders[std::size_t(r.wholeFolder)].checked += checked ? 1 : -1;
    m_checkedCount += checked ? 1 : -1;
    // Unchecking takes the row's size back off the checked bytes.
    m_checkedBytes += checked ? r.size : -r.size;
    const QModelIndex cell = index(row, FileName);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    emit checksChanged();
}

// Writes the checks directly, without a notice per row. It then sends one notice over the whole
// name column, and the tallies are rebuilt by `recountChecks`.
void DuplicateResultsModel::setEachChecked(const std::function<std::optional<bool>(int row)> &wanted)
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (const std::optional<bool> value = wanted(int(i)))
            m_rows[i].checked = *value;
    }
    if (!m_rows.empty())
        emit dataChanged(index(0, FileName), index(int(m_rows.size()) - 1, FileName), {Qt::CheckStateRole});
    recountChecks();
}

Qt::CheckState DuplicateResultsModel::wholeFolderCheckState(int folder) const
{
    const WholeFolderTally &tally = m_wholeFolders[std::size_t(folder)];
    // Example: a folder with 3 rows and 1 checked is PartiallyChecked; with 0 checked, including a
    // folder left with no rows, it is Unchecked.
    return tally.checked == 0 ? Qt::Unchecked : tally.checked == tally.rows ? Qt::Checked : Qt::PartiallyChecked;
}

void DuplicateResultsModel::setWholeFolderChecked(int folder, bool checked)
{
    // Rows outside `folder` get no value and keep their checks.
    setEachChecked([&](int row) -> std::optional<bool> {
        if (m_rows[std::size_t(row)].wholeFolder != folder)
            return std::nullopt;
        return checked;
    });
}

std::vector<int> DuplicateResultsModel::rowsOfWholeFolder(int folder) const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].wholeFolder == folder)
            rows.push_back(int(i));
    }
    return rows;
}

// `match >= minimum` relies on the order of the MatchStrength values, from least to most sure.
bool DuplicateResultsModel::startsChecked(const Row &row, bool autoCheck, MatchStrength minimum)
{
    // A row whose every twin is inside the folder could lose the last copy; a handled row is done.
    return autoCheck && !row.withinFolder && row.match >= minimum && row.state == RowState::Listed;
}

void DuplicateResultsModel::applyStartChecks(bool autoCheck, MatchStrength minimum)
{
    setEachChecked([&](int row) -> std::optional<bool> {
        return startsChecked(m_rows[std::size_t(row)], autoCheck, minimum);
    });
}

std::vector<int> DuplicateResultsModel::checkedRows() const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].checked)
            rows.push_back(int(i));
    }
    return rows;
}

// Sends a change notice for the whole row, since the note and font change. It then unchecks the
// row through `setChecked`, which updates the counts.
void DuplicateResultsModel::markRow(int row, RowState state, const QString &note)
{
    Row &r = m_rows[std::size_t(row)];
    r.state = state;
    r.note = note;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    setChecked(row, false);
}

// Sorting and removing repeats makes any order and repeated rows acceptable. Example: {5, 2, 3, 7,
// 3} becomes {2, 3, 5, 7} and is removed as 7, then 5, then 2–3. Removing higher rows first leaves
// the indexes of lower ones unchanged.
void DuplicateResultsModel::dropRows(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, one contiguous run at a time, so each notice stays valid.
    for (auto end = rows.rbegin(); end != rows.rend();) {
        auto start = end;
        // Extends the run downward while the next index is one less than the current one.
        while (std::next(start) != rows.rend() && *std::next(start) == *start - 1)
            ++start;
        const int first = *start;
        const int last = *end;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        end = std::next(start);
    }
    // The counts and tallies may have included removed rows, so they are rebuilt from the rows
    // that are left.
    recountChecks();
}

} // namespace cdk::ui
