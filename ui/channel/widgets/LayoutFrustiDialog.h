#pragma once

#include <QDialog>

#include <memory>

class FrustumGenerator3D;

namespace Ui {
class LayoutFrustiDialog;
}

// The options with which the channel editor guesses views: shown from the project's generator
// settings and, on Ok, written back into them by the opener.
class LayoutFrustiDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LayoutFrustiDialog(QWidget* parent = nullptr);
    ~LayoutFrustiDialog() override;

    void load(const FrustumGenerator3D& options);
    void store(FrustumGenerator3D& options) const;

private:
    std::unique_ptr<Ui::LayoutFrustiDialog> ui;
};
