#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace cdk {
class Catalogue;
}

namespace cdk::ui {

// Clearing the catalogue and deleting one volume: each asks first (No is the default answer and
// changes nothing), then runs on a worker while a progress window shows it is busy.
class MaintenanceCommands final : public QObject
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;

    MaintenanceCommands(QWidget *window, CatalogueSource catalogue, QObject *parent = nullptr);

    // Returns true when the catalogue was changed.
    bool clearCatalogue();
    // Deletes the volume numbered `mediaNum`, named `name` in the question.
    bool deleteVolume(std::int64_t mediaNum, const QString &name);
    // Checks the catalogue on a worker, shows what it found and offers to rebuild damaged indexes.
    // Returns true when the catalogue is whole at the end.
    bool checkCatalogue();

signals:
    // The catalogue's volumes changed: the tree is to be built again from its root.
    void catalogueChanged();
    void statusText(const QString &text);

private:
    bool confirmed(const QString &caption, const QString &question);

    QWidget *m_window;
    CatalogueSource m_catalogue;
};

} // namespace cdk::ui
