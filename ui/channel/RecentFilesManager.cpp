/*
 * Shows a path list kept in QSettings through a fixed set of menu actions. Each change reads the
 * list, edits it, writes it back and then relabels the actions, which are created once in the
 * constructor and afterwards only shown or hidden. A triggered entry is identified through
 * sender() and leaves as loadFileTriggered with its stored path.
 */
#include "RecentFilesManager.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <utility>

RecentFilesManager::RecentFilesManager(QMenu* menu, QString key, QObject* parent)
    : QObject(parent)
    , menu(menu)
    , key(std::move(key))
{
    // The actions must exist before the update dereferences them, and they enter the menu before
    // the separator and the clear entry so that they stand above both.
    createRecentFileActions();
    updateRecentFileActions();
    if (!this->menu)
        return;
    this->menu->addSeparator();
    QAction* clear = this->menu->addAction(tr("Clear Menu"));
    connect(clear, &QAction::triggered, this, &RecentFilesManager::clearRecentFiles);
}

void RecentFilesManager::createRecentFileActions()
{
    for (QAction*& action : recentFileActs) {
        action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &RecentFilesManager::onRecentFileActionTriggered);
        if (menu)
            menu->addAction(action);
    }
}

void RecentFilesManager::updateRecentFileActions()
{
    const QStringList list = readList();
    const int shown = std::min(int(list.size()), MaxRecentFiles);
    for (int i = 0; i < MaxRecentFiles; ++i) {
        QAction* action = recentFileActs[size_t(i)];
        if (i < shown) {
            // A single '&' would be taken for a mnemonic and vanish from the shown path.
            action->setText(QString(list.at(i)).replace(QLatin1Char('&'), QLatin1String("&&")));
            // The data keeps the path unescaped; the text with its doubled '&' would not open the
            // file.
            action->setData(list.at(i));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void RecentFilesManager::addRecentFile(QString path)
{
    QStringList list = readList();
    // Removing first moves a known path to the front instead of listing it twice: adding c to a,
    // b, c gives c, a, b.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > MaxRecentFiles)
        list.removeLast();
    writeList(list);
    updateRecentFileActions();
}

void RecentFilesManager::removeRecentFile(QString path)
{
    QStringList list = readList();
    list.removeAll(path);
    writeList(list);
    updateRecentFileActions();
}

void RecentFilesManager::clearRecentFiles()
{
    writeList(QStringList());
    updateRecentFileActions();
}

void RecentFilesManager::onRecentFileActionTriggered()
{
    // sender() is null when the slot is called directly, and then nothing is emitted.
    if (auto* action = qobject_cast<QAction*>(sender()))
        emit loadFileTriggered(action->data().toString());
}

QStringList RecentFilesManager::readList() const
{
    // A key that was never written reads as an empty list.
    return QSettings().value(key).toStringList();
}

void RecentFilesManager::writeList(const QStringList& list) const
{
    QSettings().setValue(key, list);
}
