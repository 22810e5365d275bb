/*
 * Turns a few general settings, such as type, count, start address and resolution, into a table
 * with the channels of a new project. Each change of a control ends in updateTable, which collects
 * the settings and has ChannelTable generate the rows into the model. A change of type first shows
 * the controls that apply to it and loads its defaults, then regenerates the table once. Other
 * code reads the result through the registered fields and the model, which the page owns.
 */
#include "ProjectorPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

ProjectorPage::ProjectorPage(QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(tr("Channels"));
    model = new QStandardItemModel(this);

    typeBox = new QComboBox(this);
    typeBox->setObjectName(QStringLiteral("channelType"));
    // The index in this list is used directly as the channel type, so the order has to match the
    // type constants of ChannelTable. Inserting an entry in the middle would shift the types after
    // it.
    typeBox->addItems(
        { tr("Pavrin"), tr("NDI"), tr("Norxe Unify"), tr("Barco Pulse"), tr("Tarn"), tr("Warper4k") });

    countBox = new QSpinBox(this);
    countBox->setObjectName(QStringLiteral("projectorCount"));
    countBox->setRange(1, 200);

    startLabel = new QLabel(tr("Start Address"), this);
    startEdit = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    startEdit->setObjectName(QStringLiteral("startIP"));

    perIGLabel = new QLabel(tr("Channels per IG"), this);
    perIGBox = new QSpinBox(this);
    perIGBox->setObjectName(QStringLiteral("projectorsPerIG"));
    perIGBox->setRange(0, 16);
    // The special text replaces the lowest value, so 0 is displayed as "all" and is still passed
    // on as 0.
    perIGBox->setSpecialValueText(tr("all"));
    useChannelsBox = new QCheckBox(tr("use Channels"), this);
    useChannelsBox->setObjectName(QStringLiteral("useChannels"));
    useChannelsBox->setChecked(true);
    auto* perIGRow = new QHBoxLayout;
    perIGRow->addWidget(perIGBox, 1);
    perIGRow->addWidget(useChannelsBox);

    widthBox = new QSpinBox(this);
    widthBox->setObjectName(QStringLiteral("resX"));
    heightBox = new QSpinBox(this);
    heightBox->setObjectName(QStringLiteral("resY"));
    // The range comes before the values: a spin box starts with a maximum of 99, and 1920 would be
    // cut down to that.
    for (QSpinBox* box : { widthBox, heightBox })
        box->setRange(1, ChannelTable::maxResolution);
    widthBox->setValue(1920);
    heightBox->setValue(1080);
    auto* resolutionRow = new QHBoxLayout;
    resolutionRow->addWidget(new QLabel(tr("width"), this));
    resolutionRow->addWidget(widthBox, 1);
    resolutionRow->addWidget(new QLabel(tr("height"), this));
    resolutionRow->addWidget(heightBox, 1);

    sliceLabel = new QLabel(tr("Slice Channels"), this);
    sliceBox = new QComboBox(this);
    sliceBox->setObjectName(QStringLiteral("sliceChannels"));
    sliceBox->addItems({ tr("Off"), tr("1x2"), tr("2x1"), tr("2x2") });
    sliceLabel->hide();
    sliceBox->hide();

    form = new QFormLayout;
    form->addRow(tr("Type"), typeBox);
    form->addRow(tr("Count"), countBox);
    form->addRow(startLabel, startEdit);
    form->addRow(perIGLabel, perIGRow);
    form->addRow(tr("Resolution"), resolutionRow);
    form->addRow(sliceLabel, sliceBox);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("channelTable"));
    table->setModel(model);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(table);

    // A combo box is registered by its current index, so the fields channelType and sliceChannels
    // hold numbers, not the translated texts. The names are read elsewhere by string, and a
    // renamed field would give an invalid value there instead of a build error.
    registerField(QStringLiteral("channelType"), typeBox);
    registerField(QStringLiteral("projectorCount"), countBox);
    registerField(QStringLiteral("startIP"), startEdit);
    registerField(QStringLiteral("projectorsPerIG"), perIGBox);
    registerField(QStringLiteral("useChannels"), useChannelsBox);
    registerField(QStringLiteral("resX"), widthBox);
    registerField(QStringLiteral("resY"), heightBox);
    registerField(QStringLiteral("sliceChannels"), sliceBox);

    // Connected last, so that filling the boxes above does not call updateTable before the table
    // exists.
    connect(
        typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProjectorPage::onChannelTypeChanged);
    connect(countBox, qOverload<int>(&QSpinBox::valueChanged), this, &ProjectorPage::updateTable);
    connect(startEdit, &QLineEdit::textChanged, this, &ProjectorPage::updateTable);
    connect(perIGBox, qOverload<int>(&QSpinBox::valueChanged), this, &ProjectorPage::updateTable);
    connect(widthBox, qOverload<int>(&QSpinBox::valueChanged), this, &ProjectorPage::updateTable);
    connect(heightBox, qOverload<int>(&QSpinBox::valueChanged), this, &ProjectorPage::updateTable);
    connect(useChannelsBox, &QCheckBox::stateChanged, this, &ProjectorPage::updateTable);
    connect(sliceBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProjectorPage::updateTable);
}

void ProjectorPage::initializePage()
{
    updateTable();
}

bool ProjectorPage::validatePage()
{
    // Checks the rows as they stand in the model, not the values of the two boxes; the boxes only
    // supply the limits. A false return keeps the wizard on this page.
    return ChannelTable::withinMaxima(
        ChannelTable::rowsOf(*model), widthBox->maximum(), heightBox->maximum());
}

void ProjectorPage::setProjectorCountRange(int minimum, int maximum)
{
    // The range goes first, since setValue clamps to it. The count always restarts at the minimum:
    // for 1 to 8 it becomes 1, whatever it was before.
    countBox->setRange(minimum, maximum);
    countBox->setValue(minimum);
}

// Takes the values of hidden controls too, so whoever hides a control must also leave it at a
// value that suits the type.
ChannelTable::Settings ProjectorPage::settings() const
{
    ChannelTable::Settings settings;
    settings.type = typeBox->currentIndex();
    settings.count = countBox->value();
    settings.startAddress = startEdit->text();
    settings.channelsPerIG = perIGBox->value();
    settings.useChannels = useChannelsBox->isChecked();
    settings.width = widthBox->value();
    settings.height = heightBox->value();
    settings.slicing = sliceBox->currentIndex();
    return settings;
}

void ProjectorPage::updateTable()
{
    const ChannelTable::Settings current = settings();
    ChannelTable::fill(*model, ChannelTable::headerLabels(current.type, current.slicing),
        ChannelTable::generateRows(current));
    // Narrow columns, but never narrower than their numbers and headers in the font at hand.
    for (int column = ChannelTable::Channel; column <= ChannelTable::Height; ++column) {
        table->resizeColumnToContents(column);
        // A column that needs 32 pixels gets 50, one that needs 64 keeps 64.
        // resizeColumnToContents has to come first, as it supplies the width compared here.
        table->setColumnWidth(column, std::max(50, table->columnWidth(column)));
    }
    for (int column = ChannelTable::Ip; column <= ChannelTable::Port; ++column)
        table->setColumnHidden(column, !ChannelTable::isColumnVisible(current.type, column));
}

// Handles only what depends on the type. The count is left alone, so switching types keeps the
// number of channels.
void ProjectorPage::onChannelTypeChanged(int type)
{
    using namespace ChannelTable;
    startLabel->setVisible(type != Ndi);
    startEdit->setVisible(type != Ndi);
    perIGLabel->setVisible(type == Pavrin || type == Warper4k);
    perIGBox->setVisible(type == Pavrin || type == Warper4k);
    useChannelsBox->setVisible(type == Pavrin);
    sliceLabel->setVisible(type == Pavrin);
    sliceBox->setVisible(type == Pavrin);

    // The defaults regenerate the table once, below, not once per control they set.
    const QSignalBlocker blockSlicing(sliceBox), blockStart(startEdit), blockPerIG(perIGBox),
        blockUseChannels(useChannelsBox), blockWidth(widthBox), blockHeight(heightBox);
    // Reset for every type: the box is hidden for all but Pavrin, and a slicing chosen there would
    // otherwise still be used for the next type.
    sliceBox->setCurrentIndex(SliceOff);
    switch (type) {
    case Pavrin:
        startEdit->setText(QStringLiteral("127.0.0.1"));
        perIGBox->setValue(0);
        break;
    case Warper4k:
        startEdit->setText(QStringLiteral("SN:00000"));
        perIGBox->setValue(5);
        // The check box is hidden for this type, so the user could not set it, yet settings still
        // reads it.
        useChannelsBox->setChecked(true);
        break;
    case NorxeUnify:
        startEdit->setText(QStringLiteral("192.168.0.10"));
        perIGBox->setValue(1);
        // Only this type brings its own resolution; the others keep whatever the two boxes hold.
        widthBox->setValue(4096);
        heightBox->setValue(2176);
        break;
    default:
        startEdit->setText(QStringLiteral("192.168.0.10"));
        perIGBox->setValue(1);
        break;
    }
    // The blocked controls have sent no signals, so without this call the table would still show
    // the previous type.
    updateTable();
}
