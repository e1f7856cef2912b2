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

// Export of one volume to a CSV file and import of a CSV file as a new volume. Both run in the
// program's progress window, which shows how far they got and offers to stop them; every failure
// is shown in a message box.
class ExchangeCommands final : public QObject
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;

    ExchangeCommands(QWidget *window, Settings &settings, CatalogueSource catalogue, QObject *parent = nullptr);

    // Asks where to, then writes the volume numbered `mediaNum`. True when the file was written.
    bool exportVolume(std::int64_t mediaNum);
    // Asks which file, then reads it into a new volume. True when a volume was made, complete or not.
    bool importVolume();

signals:
    // A volume was added by an import, also one left incomplete: the tree is to be built again.
    void volumeImported(qint64 mediaNum);
    void statusText(const QString &text);

private:
    QWidget *m_window;
    Settings &m_settings;
    CatalogueSource m_catalogue;
};

} // namespace cdk::ui
