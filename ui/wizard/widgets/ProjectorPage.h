#pragma once

#include "ui/wizard/ChannelTable.h"

#include <QWizardPage>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStandardItemModel;
class QTableView;

// The channel page of the new-project wizard: output type, projector count, start address, channels
// per render computer, resolution and slicing, and the editable channel table generated from them.
// Registers the fields "channelType", "projectorCount", "startIP", "projectorsPerIG", "useChannels",
// "resX", "resY" and "sliceChannels".
class ProjectorPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ProjectorPage(QWidget* parent = nullptr);

    void initializePage() override;
    // Every row's resolution within the spin boxes' maxima; keeps the user on the page without a message.
    bool validatePage() override;

    // The table the wizard reads on Finish (owned by the page).
    QStandardItemModel* tableModel() const { return model; }
    // The count's range; the count starts at its minimum.
    void setProjectorCountRange(int minimum, int maximum);
    ChannelTable::Settings settings() const;

public slots:
    // Regenerates the table; manual edits of cells are lost.
    void updateTable();
    void onChannelTypeChanged(int type);

private:
    QStandardItemModel* model = nullptr;
    QFormLayout* form = nullptr;
    QTableView* table = nullptr;
    QComboBox* typeBox = nullptr;
    QSpinBox* countBox = nullptr;
    QLabel* startLabel = nullptr;
    QLineEdit* startEdit = nullptr;
    QLabel* perIGLabel = nullptr;
    QSpinBox* perIGBox = nullptr;
    QCheckBox* useChannelsBox = nullptr;
    QSpinBox* widthBox = nullptr;
    QSpinBox* heightBox = nullptr;
    QLabel* sliceLabel = nullptr;
    QComboBox* sliceBox = nullptr;
};
