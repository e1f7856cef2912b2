#pragma once

#include <QDialog>
#include <QFileIconProvider>

#include <memory>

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

// Asks for the folder to add as a new volume and its name. The folder is picked in the tree or
// typed (or pasted) into the path field above it, with completion. The name is checked by the
// catalogue's rule for new volume names 700 ms after its last change, a refusal says why, and
// "Scan folder" is only offered for a name the check has accepted.
class VolumeFolderDialog final : public QDialog
{
    Q_OBJECT

public:
    // Opens at `startFolder`, or at the nearest folder above it that is there; the home folder when
    // it is empty.
    VolumeFolderDialog(Catalogue &catalogue, const QString &startFolder = {}, QWidget *parent = nullptr);
    ~VolumeFolderDialog() override;

    QString folderPath() const { return m_folder; }
    QString volumeName() const;

private:
    enum class NameCheck { Idle, Pending, Accepted, Refused };

    void followFolder(const QModelIndex &current);
    void followTypedPath(const QString &text);
    void goTo(const QString &folder);
    void keepInView(const QModelIndex &parent);
    void limitTypedName(const QString &text);
    void scheduleNameCheck();
    void checkName();
    void takeFolder(const QModelIndex &index);
    void updateScanButton();

    Catalogue &m_catalogue;
    QString m_folder;
    QString m_typedName; // the last name within the typing limit
    NameCheck m_check = NameCheck::Idle;
    bool m_typing = false; // the path field is being typed in: it is not written back while so
    // The folder gone to, kept in view while the model reads the folders above it (on a thread of
    // its own: each folder read moves the rows below) and as long as it stays the current one.
    QString m_reveal;

    // The model reads icons on a thread of its own: it goes before the provider it reads them from.
    QFileIconProvider m_icons;
    std::unique_ptr<QFileSystemModel> m_model;
    QTreeView *m_tree;
    QLineEdit *m_path;
    QLineEdit *m_name;
    QLabel *m_wait;
    QLabel *m_warn;
    QPushButton *m_scan;
    QTimer *m_timer;
};

// Shows the folder dialog at `startFolder`; 1 with the chosen folder and name, 2 when the user
// gave up.
int SelectVolumeFolder(QWidget *owner, Catalogue &catalogue, const QString &startFolder, QString &path,
                       QString &name);

} // namespace cdk::ui
