#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class TouchesEditor;
}

// The eight neighbours of one projector, each chosen among the other projectors: a touch list entry
// is [neighbour's projector number, column offset, row offset], offsets -1, 0 or +1, never (0, 0).
class TouchesEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TouchesEditor(QWidget* parent = nullptr);
    ~TouchesEditor() override;

    // numbers[k] is the projector number of names[k]; every chooser starts on its empty entry.
    void setProjectors(QStringList names, std::vector<int> numbers);
    // Entries no chooser can show (no such cell, an unknown number, fewer than three values) are
    // passed over; a later entry for a direction overrides an earlier one.
    void setTouches(std::vector<std::vector<int>> touches);
    // One entry per chosen direction, from top-left to bottom-right.
    std::vector<std::vector<int>> getTouches() const;
    // The current projector's label, in the middle of its neighbours.
    void setCurrentLabel(const QString& label);

private:
    std::vector<int> numbers;
    std::unique_ptr<Ui::TouchesEditor> ui;
};
