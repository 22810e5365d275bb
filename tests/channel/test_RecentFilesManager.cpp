/*
 * Checks a list of recent files that is kept in QSettings under a key and mirrored into a QMenu.
 * The tests set up a stored list, let a manager act on it, and then look at both ends: the strings
 * in the settings and the entries visible in the menu. The fixture isolates the settings for each
 * test, so no list carries over. Two limits are kept apart throughout: the menu shows at most
 * eight entries, while the stored list is cut only when a file is added.
 */
#include "tests/common/TestUtil.h"
#include "ui/channel/RecentFilesManager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>

namespace {

const QString kKey = QStringLiteral("recentFiles");

// Numbers start at 1, so paths(10) runs from p1 to p10 and its element 9 is p10.
QStringList paths(int count, const QString& prefix = QStringLiteral("/projects/p"))
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << prefix + QString::number(i) + QStringLiteral(".sorel");
    return list;
}

// Reads the settings anew on each call. A missing key gives an empty list, so a cleared list and
// one never written look the same here.
QStringList stored(const QString& key = kKey)
{
    return QSettings().value(key).toStringList();
}

void store(const QStringList& list, const QString& key = kKey)
{
    QSettings().setValue(key, list);
}

// The menu as a user sees it: visible entries top to bottom, a separator shown as "---".
QStringList shownMenu(const QMenu& menu)
{
    QStringList shown;
    for (QAction* action : menu.actions()) {
        // Unused entries stay in the menu as hidden actions, so the raw action list would be
        // longer than what the user sees.
        if (!action->isVisible())
            continue;
        shown << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return shown;
}

QStringList withFooter(QStringList entries)
{
    return entries << QStringLiteral("---") << QStringLiteral("Clear Menu");
}

// Matches the text as the action holds it, so a path with '&' must be asked for with the sign
// doubled. Gives null when no visible entry fits.
QAction* visibleEntry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->isVisible() && !action->isSeparator() && action->text() == text)
            return action;
    return nullptr;
}

class RecentFilesManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString folder;
};

// Shared by the add and the remove tables; in the latter, `added` is the path to be removed.
struct AddCase
{
    const char* name;
    QStringList before;
    QString added;
    QStringList after;
};

// Takes its first list by value, so the operands, such as `eight` and `ten`, stay unchanged while
// the table is built.
QStringList concat(QStringList a, const QStringList& b)
{
    return a << b;
}

} // namespace

TEST_F(RecentFilesManagerTest, AddKeepsEightDistinctNewestFirst)
{
    const QStringList eight = paths(8);
    const QStringList ten = paths(10);
    // The path is taken out wherever it occurs, put in front, and the result cut to eight. With p1
    // to p8 stored, adding /new keeps p1 to p7 and drops p8. With p1 to p10 stored, adding p10
    // gives p10, p1 to p7, and drops p8 and p9.
    const AddCase cases[] = {
        { "already first", { "/a", "/b", "/c" }, "/a", { "/a", "/b", "/c" } },
        { "further down moves to the front", { "/a", "/b", "/c", "/d" }, "/c", { "/c", "/a", "/b", "/d" } },
        { "into an empty list", {}, "/a", { "/a" } },
        { "ninth distinct drops the oldest", eight, "/new", concat({ "/new" }, eight.mid(0, 7)) },
        { "over-long stored list is trimmed", ten, "/new", concat({ "/new" }, ten.mid(0, 7)) },
        { "entry beyond the eighth comes back", ten, ten[9], concat({ ten[9] }, ten.mid(0, 7)) },
        { "comparison is case-sensitive", { "/A.sorel" }, "/a.sorel", { "/a.sorel", "/A.sorel" } },
        { "every duplicate goes", { "/a", "/b", "/a", "/c" }, "/a", { "/a", "/b", "/c" } },
        { "path kept as given", { "/x/../y.sorel" }, "/y.sorel", { "/y.sorel", "/x/../y.sorel" } },
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.before);
        // The menu is declared before the manager and so outlives it, which lets the manager take
        // its actions away from a menu that still exists.
        QMenu menu;
        RecentFilesManager manager(&menu, kKey);
        manager.addRecentFile(c.added);
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(shownMenu(menu), withFooter(c.after));
    }
}

TEST_F(RecentFilesManagerTest, RemoveWritesTheListBackWithoutTrimming)
{
    const QStringList ten = paths(10);
    // Unlike adding, removing leaves a list of ten at ten entries, even when the path was not in
    // it.
    const AddCase cases[] = {
        { "present entry goes", { "/a", "/b", "/c" }, "/b", { "/a", "/c" } },
        { "absent path leaves it unchanged", { "/a", "/b" }, "/c", { "/a", "/b" } },
        { "every duplicate goes", { "/a", "/b", "/a" }, "/a", { "/b" } },
        { "over-long list keeps its length", ten, "/absent", ten },
        { "last entry leaves an empty list", { "/a" }, "/a", {} },
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.before);
        QMenu menu;
        RecentFilesManager manager(&menu, kKey);
        manager.removeRecentFile(c.added);
        EXPECT_EQ(stored(), c.after);
        // The eight-entry limit belongs to the menu here, not to the list: ten stored paths show
        // as the first eight, and shorter lists pass through mid() whole.
        EXPECT_EQ(shownMenu(menu), withFooter(c.after.mid(0, 8)));
    }
}

TEST_F(RecentFilesManagerTest, MenuHoldsEightActionsSeparatorAndClear)
{
    QMenu menu;
    RecentFilesManager manager(&menu, kKey);
    EXPECT_EQ(shownMenu(menu), withFooter({})) << "an empty list shows only separator and Clear Menu";

    // The pointers are kept for the whole test: later updates refill these same actions instead of
    // creating new ones.
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 10);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(actions[i]->isSeparator());
        // The entries belong to the manager, not to the menu they appear in.
        EXPECT_EQ(actions[i]->parent(), &manager);
    }
    EXPECT_TRUE(actions[8]->isSeparator());
    EXPECT_EQ(actions[9]->text(), QStringLiteral("Clear Menu"));
    EXPECT_TRUE(actions[9]->shortcut().isEmpty());

    // A stored list longer than eight shows its first eight, in order, data and text alike.
    const QStringList ten = paths(10);
    // Writing past the manager changes nothing in the menu until it is told to update.
    store(ten);
    manager.updateRecentFileActions();
    EXPECT_EQ(shownMenu(menu), withFooter(ten.mid(0, 8)));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(actions[i]->data().toString(), ten[i]);
    EXPECT_EQ(stored(), ten) << "showing does not write";

    actions[9]->trigger();
    EXPECT_EQ(stored(), QStringList());
    EXPECT_EQ(shownMenu(menu), withFooter({}));
}

TEST_F(RecentFilesManagerTest, ChoosingAnEntryEmitsItsPathEvenWhenTheFileIsGone)
{
    // This file is never created, so the entry must work without the path existing.
    const QString gone = folder + QStringLiteral("/deleted long ago.sorel");
    const QString ampersand = QStringLiteral("/Smith & Sons/show.sorel");
    store({ gone, ampersand, QStringLiteral("/other.sorel") });
    QMenu menu;
    RecentFilesManager manager(&menu, kKey);
    QSignalSpy spy(&manager, &RecentFilesManager::loadFileTriggered);

    QAction* entry = visibleEntry(menu, gone);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), gone);
    EXPECT_EQ(stored(), (QStringList { gone, ampersand, QStringLiteral("/other.sorel") }))
        << "the entry stays in the list";

    // The menu shows the whole path; the '&' is escaped so it is no mnemonic, the signal carries it raw.
    QAction* escaped = visibleEntry(menu, QStringLiteral("/Smith && Sons/show.sorel"));
    ASSERT_NE(escaped, nullptr);
    escaped->trigger();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), ampersand);
}

TEST_F(RecentFilesManagerTest, OnlyAnActionAsSenderEmits)
{
    store({ QStringLiteral("/a.sorel") });
    QMenu menu;
    RecentFilesManager manager(&menu, kKey);
    QSignalSpy spy(&manager, &RecentFilesManager::loadFileTriggered);

    // Called directly, the slot has no sender at all; the connection below then gives it a sender
    // that is a plain QObject. Neither carries a path to emit.
    manager.onRecentFileActionTriggered();
    QObject notAnAction;
    QObject::connect(&notAnAction, &QObject::objectNameChanged, &manager,
        &RecentFilesManager::onRecentFileActionTriggered);
    // The signal is sent only when the name really changes, and it runs the slot at once, before
    // the count is checked.
    notAnAction.setObjectName(QStringLiteral("x"));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(RecentFilesManagerTest, ManagersSharingAKeyShareTheList)
{
    QMenu first;
    QMenu second;
    QMenu otherMenu;
    RecentFilesManager a(&first, kKey);
    RecentFilesManager b(&second, kKey);
    RecentFilesManager other(&otherMenu, QStringLiteral("otherRecentFiles"));

    // After this the stored list is /one. The second manager reads it again before adding /two,
    // which gives /two, /one, although its own menu was still empty. The first menu keeps showing
    // /one alone until its manager updates.
    a.addRecentFile(QStringLiteral("/one.sorel"));
    EXPECT_EQ(shownMenu(second), withFooter({})) << "each shows the list as of its own last update";
    b.addRecentFile(QStringLiteral("/two.sorel"));
    EXPECT_EQ(shownMenu(second), withFooter({ "/two.sorel", "/one.sorel" })) << "nothing is cached";
    EXPECT_EQ(shownMenu(first), withFooter({ "/one.sorel" }));
    a.updateRecentFileActions();
    EXPECT_EQ(shownMenu(first), withFooter({ "/two.sorel", "/one.sorel" }));

    other.updateRecentFileActions();
    EXPECT_EQ(shownMenu(otherMenu), withFooter({}));
    EXPECT_EQ(stored(QStringLiteral("otherRecentFiles")), QStringList());

    // The first manager's menu still shows two entries now, but its next add starts from the
    // emptied stored list, so only /three remains.
    b.clearRecentFiles();
    a.addRecentFile(QStringLiteral("/three.sorel"));
    EXPECT_EQ(stored(), QStringList { "/three.sorel" });
}

TEST_F(RecentFilesManagerTest, WorksWithoutAMenu)
{
    // A null menu is allowed: adding must still store the path though there is nothing to show it
    // in.
    RecentFilesManager manager(nullptr, kKey);
    manager.addRecentFile(QStringLiteral("/a.sorel"));
    EXPECT_EQ(stored(), QStringList { "/a.sorel" });
}
