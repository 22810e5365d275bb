#pragma once

#include <QWidget>

#include <memory>

class Projector;

namespace Ui {
class ProjectorWidget;
}

// The tab page of one marker-mover projector: its number, picture size and the radius of all its
// markers. The model is not owned and is set after construction.
class ProjectorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectorWidget(QWidget* parent = nullptr);
    ~ProjectorWidget() override;

    Projector* projector = nullptr;

signals:
    // The model changed through the fields.
    void changed();

public slots:
    // Takes the fields into the model; field texts that are no integers count as 0, a picture size
    // below 1 is refused and its fields show the model's again.
    void updateProjector();
    void updateRadius();
    void updateUI();

private:
    std::unique_ptr<Ui::ProjectorWidget> ui;
};
