#pragma once

#include <QSplashScreen>

#include <memory>

namespace cdk {
class Catalogue;
class JobProgress;
} // namespace cdk

namespace cdk::ui {

// Shown while a start without arguments opens the catalogue; closed before anything asks the user.
class SplashScreen final : public QSplashScreen
{
    Q_OBJECT

public:
    SplashScreen();

    // Opens the catalogue of `databaseDirectory`, whose layout is older than this program's, on a
    // thread of its own, showing the upgrade's progress meanwhile. Throws what the opening throws.
    std::unique_ptr<Catalogue> openUpgrading(const QString &databaseDirectory);

    // Shows how far an upgrade is.
    void showUpgrade(const JobProgress &progress);
};

} // namespace cdk::ui
