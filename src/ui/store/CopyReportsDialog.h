#pragma once

#include "store/CopyReport.h"
#include "ui/common/SaveList.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>
#include <vector>

class QTableView;

namespace cdk {
class Catalogue;
struct Settings;
}

namespace cdk::ui {

// The files no other volume holds, biggest first, read from the report a page at a time as the
// view scrolls to them: a report of a million files is never turned into a million items.
class SingleCopyModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Size, Volume, Path, Note, ColumnCount };

    explicit SingleCopyModel(std::shared_ptr<const SingleCopyReport> report, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const SingleCopyFile &row(int index) const;

    std::shared_ptr<const SingleCopyReport> m_report;
    mutable std::int64_t m_pageStart = -1;
    mutable std::vector<SingleCopyFile> m_page;
};

// What the catalogue holds once only: the files no other volume holds with each volume's totals, and
// the volumes whose every file another volume holds. Both are made from the catalogue alone.
class CopyReportsDialog final : public QDialog
{
    Q_OBJECT

public:
    CopyReportsDialog(std::shared_ptr<const SingleCopyReport> singleCopy, std::vector<ContainedVolume> contained,
                      QWidget *parent = nullptr);

    void setSaveFileQuestion(SaveFileQuestion ask) { m_askFile = std::move(ask); }

private:
    SaveFileQuestion m_askFile;
};

// Database > Reports...: makes both reports off the screen's thread, then shows them. Returns the
// window, or nullptr when the reports could not be made (which has been told).
CopyReportsDialog *ShowCopyReports(QWidget *owner, Settings &settings, Catalogue &catalogue);

} // namespace cdk::ui
