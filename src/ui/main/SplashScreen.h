#pragma once

#include <QSplashScreen>

namespace cdk::ui {

// Shown while a start without arguments opens the catalogue; closed before anything asks the user.
class SplashScreen final : public QSplashScreen
{
    Q_OBJECT

public:
    SplashScreen();
};

} // namespace cdk::ui
