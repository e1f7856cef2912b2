#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace cdk {
class Catalogue;
struct Settings;
}

namespace cdk::ui {

// Clearing the catalogue and deleting one volume: each asks first (No is the default answer and
// changes nothing), then runs in the program's progress window.
class MaintenanceCommands final : public QObject
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;

    MaintenanceCommands(QWidget *window, Settings &settings, CatalogueSource catalogue, QObject *parent = nullptr);

    // Returns true when the catalogue was changed.
    bool clearCatalogue();
    // Deletes the volume numbered `mediaNum`, named `name` in the question.
    bool deleteVolume(std::int64_t mediaNum, const QString &name);
    // Checks the catalogue in the progress window, shows what it found and offers to rebuild damaged indexes.
    // Returns true when the catalogue is whole at the end.
    bool checkCatalogue();

signals:
    // The catalogue's volumes changed: the tree is to be built again from its root.
    void catalogueChanged();
    void statusText(const QString &text);

private:
    bool confirmed(const QString &caption, const QString &question);

    QWidget *m_window;
    Settings &m_settings;
    CatalogueSource m_catalogue;
};

} // namespace cdk::ui
