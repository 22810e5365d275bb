/*
 * Checks removeTag by comparing the whole serialized document after a call, so a change anywhere
 * else in the tree fails too. The table test gives each case a new store at the root. The second
 * test pushes into an element, removes relative to it, pops, and then removes again from the same
 * store with another separator, so its later expectations build on the earlier removal.
 */
#include "core/project/qtXmlSettings.h"

#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The b values are all different, so the text that is left shows which element went.
const char* const kDocument
    = "<root><a><b>1</b></a><a><b>2</b></a><a><b>3</b><b>4</b></a><c><b>5</b></c></root>";

struct RemoveCase
{
    const char* name;
    const char* path;
    int index;
    const char* expected; // the document afterwards
};

} // namespace

TEST(qtXmlSettingsRemoveTag, RemovesOneElementOrNothing)
{
    // The index picks among matches of the first path part: "a:b" with 2 enters the third a and
    // drops its first b, the 3, leaving 4.
    const RemoveCase cases[] = {
        { "the first b of the third a", "a:b", 2,
            "<root><a><b>1</b></a><a><b>2</b></a><a><b>4</b></a><c><b>5</b></c></root>" },
        { "no fourth a", "a:b", 3, kDocument },
        { "a negative index counts as 0", "a:b", -4,
            "<root><a/><a><b>2</b></a><a><b>3</b><b>4</b></a><c><b>5</b></c></root>" },
        { "a whole element", "c", 0, "<root><a><b>1</b></a><a><b>2</b></a><a><b>3</b><b>4</b></a></root>" },
        { "a missing later part", "a:x", 0, kDocument },
        { "a missing first part", "x:b", 0, kDocument },
    };
    for (const RemoveCase& c : cases) {
        qtXmlSettings store;
        setDocument(store, QString::fromLatin1(kDocument));
        store.removeTag(QString::fromLatin1(c.path), c.index);
        EXPECT_EQ(store.document.toString(-1), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(store.current, store.root) << c.name;
        EXPECT_EQ(store.level, 0) << c.name;
    }
}

// The path starts at the current element, which stays where it is.
TEST(qtXmlSettingsRemoveTag, StartsAtTheCurrentElement)
{
    qtXmlSettings store;
    setDocument(store, QString::fromLatin1(kDocument));
    ASSERT_TRUE(store.pushTag(QStringLiteral("a"), 2));
    const QDomElement inside = store.current;
    const int level = store.level;
    // With a one-part path the index counts the b elements inside the current a, so 1 removes the
    // 4.
    store.removeTag(QStringLiteral("b"), 1);
    EXPECT_EQ(store.current, inside);
    EXPECT_EQ(store.level, level);
    EXPECT_EQ(store.getNumTags(QStringLiteral("b")), 1);
    EXPECT_EQ(store.getValue(QStringLiteral("b"), 0), 3);
    store.popTag();
    EXPECT_EQ(store.document.toString(-1),
        QStringLiteral("<root><a><b>1</b></a><a><b>2</b></a><a><b>3</b></a><c><b>5</b></c></root>"));

    // Another separator splits the path there.
    store.separator = QStringLiteral("/");
    store.removeTag(QStringLiteral("c/b"), 0);
    EXPECT_EQ(store.document.toString(-1),
        QStringLiteral("<root><a><b>1</b></a><a><b>2</b></a><a><b>3</b></a><c/></root>"));
}
