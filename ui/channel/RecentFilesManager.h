#pragma once

#include <QObject>
#include <QString>

#include <array>

class QAction;
class QMenu;

// The recently opened files as entries of a menu, newest first, followed by a separator and
// "Clear Menu". The list lives only in the user settings under the key (at most eight exact,
// case-sensitive distinct path strings); every operation reads it afresh, so managers sharing a key
// share the list, each showing it as of its own last update. Paths are kept as given and never
// checked against the file system. GUI thread only.
class RecentFilesManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxRecentFiles = 8;

    // The menu stays the owner's and must outlive the manager; the actions are the manager's.
    RecentFilesManager(QMenu* menu, QString key, QObject* parent = nullptr);

    // Shows the first eight stored entries in the menu and hides the rest of the actions.
    void updateRecentFileActions();

public slots:
    void addRecentFile(QString path);
    void removeRecentFile(QString path);
    void clearRecentFiles();
    void onRecentFileActionTriggered();

signals:
    void loadFileTriggered(QString path);

private:
    void createRecentFileActions();
    QStringList readList() const;
    void writeList(const QStringList& list) const;

    std::array<QAction*, MaxRecentFiles> recentFileActs {};
    QMenu* menu;
    QString key;
};
