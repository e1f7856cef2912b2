#pragma once

#include "search/CatalogueSearch.h"

#include <QDialog>
#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;

namespace cdk {
class JobThread;
class Catalogue;
}

namespace cdk::ui {

class SearchResultModel;

// The search window: finds catalogued files by a wildcard pattern, a CRC32, an MD5 or the
// beginning of a name. An ordinary window, not modal, that the main window keeps usable beside it. Indexed searches list their first page at once and the rest as the list is
// scrolled, while a worker counts them; a wildcard scan runs on a worker of its own, can be
// cancelled, and shows its hits as they come.
class SearchDialog final : public QDialog
{
    Q_OBJECT

public:
    SearchDialog(Catalogue &catalogue, QWidget *parent = nullptr);
    ~SearchDialog() override;

    SearchResultModel *results() const { return m_model; }
    bool searching() const { return m_worker != nullptr; }

    // Called on the worker after each hit of a wildcard scan is queued; tests hold the scan there to
    // cancel it at a known point.
    void setScanHitHook(std::function<void()> hook) { m_scanHook = std::move(hook); }

    void reject() override;

    // The size the window takes when it first grows to show the list: the one it was left with
    // last time. Invalid (the default) grows it by 200 pixels.
    void setGrownSize(const QSize &size);
    // The size to remember: the window's own once it shows the list, else what it would grow to.
    QSize grownSize() const;

signals:
    // A hit was double-clicked: the main window shows its folder in the tree and its row in the list.
    void folderChosen(qint64 volume, qint64 folder, qint64 file);
    // Fired when a search has ended, its count shown.
    void searchEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void classifyText();
    void searchOrCancel();
    void runQuery(const QString &text, bool stringIsFileName);
    void startScan(const QString &text);
    void startWorker(const std::function<SearchOutcome(Catalogue &)> &search);
    void showScanProgress();
    void workerEnded();
    void endSearch();
    // Enlarges the dialog to show the list, the first time and whenever it was made too low.
    void growToShowList();
    void sizeColumns();
    void showFailure(const QString &message);
    void openHit(const QModelIndex &index);

    Catalogue &m_catalogue;
    SearchResultModel *m_model;
    bool m_grown = false;
    QSize m_grownSize;
    bool m_columnsSized = false;
    bool m_scanning = false; // a wildcard scan, as against the count of an indexed search
    bool m_closeRequested = false;

    // Shared with the worker.
    std::unique_ptr<JobThread> m_worker;
    std::unique_ptr<JobProgress> m_job; // the running search's progress and stop request
    std::atomic<std::int64_t> m_found{0};
    QString m_nothingToFind; // why the running query can find nothing, shown with its count
    QMutex m_pendingLock;
    std::vector<SearchHit> m_pending;
    std::function<void()> m_scanHook;

    QLabel *m_labelM;
    QLineEdit *m_editM;
    QPushButton *m_buttonSearch;
    QPushButton *m_buttonClose;
    QRadioButton *m_radioCrc;
    QRadioButton *m_radioFn;
    QLabel *m_labelWc;
    QProgressBar *m_progress;
    QLabel *m_labelReport;
    QTableView *m_list;
    QTimer *m_screenTimer;
};

} // namespace cdk::ui
