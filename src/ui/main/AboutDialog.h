#pragma once

#include <QDialog>

namespace cdk::ui {

// The running system's name and version as the operating system reports them.
QString OperatingSystemDescription();

class AboutDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
};

} // namespace cdk::ui
