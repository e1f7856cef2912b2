#pragma once

#include <QDialog>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTimer;
class QTreeView;

namespace cdk {
class Catalogue;
}

namespace cdk::ui {

// Asks for the folder to add as a new volume and its name. The name is checked by the catalogue's
// rule for new volume names 700 ms after its last change, and "Scan folder" is only offered for a
// name the check has accepted.
class VolumeFolderDialog final : public QDialog
{
    Q_OBJECT

public:
    VolumeFolderDialog(Catalogue &catalogue, QWidget *parent = nullptr);

    QString folderPath() const { return m_folder; }
    QString volumeName() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class NameCheck { Idle, Pending, Accepted, Refused };

    void followFolder(const QModelIndex &current);
    void limitTypedName(const QString &text);
    void scheduleNameCheck();
    void checkName();
    void takeFolder(const QModelIndex &index);
    void updateScanButton();
    void showPath();

    Catalogue &m_catalogue;
    QString m_folder;
    QString m_typedName; // the last name within the typing limit
    NameCheck m_check = NameCheck::Idle;

    QFileSystemModel *m_model;
    QTreeView *m_tree;
    QLabel *m_pathLabel;
    QLineEdit *m_name;
    QLabel *m_wait;
    QLabel *m_warn;
    QPushButton *m_scan;
    QTimer *m_timer;
};

// Shows the folder dialog; 1 with the chosen folder and name, 2 when the user gave up.
int SelectVolumeFolder(QWidget *owner, Catalogue &catalogue, QString &path, QString &name);

} // namespace cdk::ui
