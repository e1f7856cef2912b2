#pragma once

#include "scan/VolumeVerifier.h"
#include "ui/common/SaveList.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QLabel;
class QTableView;

namespace cdk::ui {

// The files a verification found not as recorded: what was found, where, the sizes and the
// checksums recorded and found.
class VerifyFindingsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { State, Path, Size, RecordedSize, RecordedChecksum, FoundChecksum, Note, ColumnCount };

    explicit VerifyFindingsModel(std::vector<VerifiedFile> files, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<VerifiedFile> m_files;
};

// The report of one verification: the counts by what was found, and the list of the files that are
// not as recorded, which can be saved.
class VerifyReportDialog final : public QDialog
{
    Q_OBJECT

public:
    VerifyReportDialog(const QString &volumeName, const VerifyVolumeResult &result, std::vector<VerifiedFile> files,
                       QWidget *parent = nullptr);

    void setSaveFileQuestion(SaveFileQuestion ask) { m_askFile = std::move(ask); }
    bool saveList();

private:
    QString m_volumeName;
    SaveFileQuestion m_askFile;
    QTableView *m_list;
};

} // namespace cdk::ui
