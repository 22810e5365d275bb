// The channels of the projector selection and the screen selector of the Screen dock.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QComboBox>
#include <QListView>
#include <QSignalBlocker>

// Turns the selected rows into channels by position. Rows past the end and empty slots are left
// out, so rows 0 and 3 with two channels give at most one entry. The project must be open, and it
// keeps the channels.
std::vector<HvlChannel*> MainWindowKestrel::selectedChannels() const
{
    std::vector<HvlChannel*> channels;
    // The sign is tested before the cast, since a negative row would become a huge size_t.
    for (int row : getSelectedRowNumbers(ui->lv_projector))
        if (row >= 0 && size_t(row) < project->channels.size() && project->channels[size_t(row)])
            channels.push_back(project->channels[size_t(row)]);
    return channels;
}

void MainWindowKestrel::updateProjectorSettingsView()
{
    if (isProjectOpen())
        ui->channelSettings->setChannels(selectedChannels());
}

// Needs a project and should run once per window: a second call would connect the buttons again,
// and one click would then add two screens.
void MainWindowKestrel::connectScreenPanel()
{
    connect(ui->tb_addScreen, &QToolButton::clicked, this, &MainWindowKestrel::addScreen);
    connect(ui->tb_delScreen, &QToolButton::clicked, this, &MainWindowKestrel::removeScreen);
    ui->tb_addScreen->setEnabled(true);
    ui->tb_delScreen->setEnabled(true);
    if (!project->screens.empty())
        ui->screenSettings->setMapping(project->screens.front());
}

void MainWindowKestrel::updateScreenSelector()
{
    for (QWidget* widget : std::initializer_list<QWidget*> {
             ui->cb_screens, ui->label_screens, ui->tb_addScreen, ui->tb_delScreen })
        widget->hide();
    {
        // Clearing and refilling move the current index, which would otherwise run
        // on_cb_screens_currentIndexChanged on a half-filled list. With the signals blocked, the
        // panel has to be given its screen by hand below.
        const QSignalBlocker block(ui->cb_screens);
        ui->cb_screens->clear();
        for (size_t i = 0; i < project->screens.size(); ++i)
            ui->cb_screens->addItem(QStringLiteral("%1").arg(i));
        ui->cb_screens->setCurrentIndex(0);
    }
    if (!project->screens.empty())
        ui->screenSettings->setMapping(project->screens.front());
}

// An index of -1, as from an emptied selector, leaves the panel's screen alone but still asks for
// a rebuild.
void MainWindowKestrel::on_cb_screens_currentIndexChanged(int index)
{
    if (index >= 0 && size_t(index) < project->screens.size())
        ui->screenSettings->setMapping(project->screens[size_t(index)]);
    deferredUpdate3dView();
}

void MainWindowKestrel::addScreen()
{
    project->addScreen(Mapping::Orthographic);
    updateScreenSelector();
}

// The selector row is the index into project->screens, so updateScreenSelector must follow each
// change to that list. Returns null when no row matches.
Mapping* MainWindowKestrel::selectedScreen() const
{
    const int index = ui->cb_screens->currentIndex();
    if (index < 0 || size_t(index) >= project->screens.size())
        return nullptr;
    return project->screens[size_t(index)];
}

void MainWindowKestrel::removeScreen()
{
    // The last remaining screen cannot be removed.
    if (project->screens.size() < 2)
        return;
    const int index = ui->cb_screens->currentIndex();
    if (index >= 0 && size_t(index) < project->screens.size()) {
        Mapping* screen = project->screens[size_t(index)];
        // Leaves the list before deletion, so no later lookup finds it. The selector refill at the
        // end then points the panel at the first screen before the event loop deletes this one.
        project->screens.erase(project->screens.begin() + index);
        // Views may still hold it until control returns to the event loop.
        screen->deleteLater();
        emit project->settingsChanged();
        project->setModified(true);
    }
    updateScreenSelector();
}
