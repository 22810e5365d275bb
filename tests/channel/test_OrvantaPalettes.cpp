/*
 * Pins the colours that getPalette returns for its two styles. The dark palette is compared with a
 * table of greys per group and role, the bright one with the palette Qt derives from a single
 * button colour, and the highlight is checked apart because both palettes share it. The last two
 * tests follow the way from an integer to a palette: 1 gives the dark one, the other values tried
 * give the bright one, and an absent setting counts as 1.
 */
#include "tests/common/TestUtil.h"
#include "ui/channel/OrvantaPalettes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

namespace {

// The groups that hold colours of their own; the enum's further values, such as All, only address
// these.
const QPalette::ColorGroup kGroups[] = { QPalette::Active, QPalette::Inactive, QPalette::Disabled };

const char* groupName(QPalette::ColorGroup group)
{
    switch (group) {
    case QPalette::Active:
        return "Active";
    case QPalette::Inactive:
        return "Inactive";
    case QPalette::Disabled:
        return "Disabled";
    default:
        return "other";
    }
}

// One expected brush, with the same number for red, green and blue: 192 means the colour (192,
// 192, 192).
struct GreyCase
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    const char* roleName;
    int grey;
};

// Fills two fields at once, role and roleName, so the name in a failure message cannot differ from
// the role tested: ROLE(Mid) becomes QPalette::Mid, "Mid".
#define ROLE(r) QPalette::r, #r

// Disabled differs from Inactive in three roles: WindowText is 128 instead of 192, Text 96 instead
// of 192 and Base 64 instead of 32. The Active rows leave out BrightText, so a change there would
// go unnoticed by this table.
const GreyCase kDark[] = {
    // What the seven-colour constructor gives the active group.
    { QPalette::Active, ROLE(WindowText), 192 },
    { QPalette::Active, ROLE(Window), 64 },
    { QPalette::Active, ROLE(Button), 64 },
    { QPalette::Active, ROLE(Light), 64 },
    { QPalette::Active, ROLE(Dark), 32 },
    { QPalette::Active, ROLE(Mid), 50 },
    { QPalette::Active, ROLE(Text), 192 },
    { QPalette::Active, ROLE(Base), 32 },
    { QPalette::Inactive, ROLE(WindowText), 192 },
    { QPalette::Inactive, ROLE(Button), 64 },
    { QPalette::Inactive, ROLE(Light), 64 },
    { QPalette::Inactive, ROLE(Dark), 32 },
    { QPalette::Inactive, ROLE(Mid), 50 },
    { QPalette::Inactive, ROLE(Text), 192 },
    { QPalette::Inactive, ROLE(BrightText), 192 },
    { QPalette::Inactive, ROLE(Base), 32 },
    { QPalette::Inactive, ROLE(Window), 64 },
    { QPalette::Disabled, ROLE(WindowText), 128 },
    { QPalette::Disabled, ROLE(Button), 64 },
    { QPalette::Disabled, ROLE(Light), 64 },
    { QPalette::Disabled, ROLE(Dark), 32 },
    { QPalette::Disabled, ROLE(Mid), 50 },
    { QPalette::Disabled, ROLE(Text), 96 },
    { QPalette::Disabled, ROLE(BrightText), 192 },
    { QPalette::Disabled, ROLE(Base), 64 },
    { QPalette::Disabled, ROLE(Window), 64 },
};

#undef ROLE

const QColor kHighlight(0, 149, 219);

} // namespace

TEST(OrvantaPalettes, DarkPaletteGreysPerGroupAndRole)
{
    const QPalette dark = OrvantaPalettes::getPalette(OrvantaPalettes::Dark);
    for (const GreyCase& c : kDark) {
        SCOPED_TRACE(std::string(groupName(c.group)) + " " + c.roleName);
        const QBrush& brush = dark.brush(c.group, c.role);
        // The style is checked as well because a brush without a pattern paints nothing, whatever
        // its colour.
        EXPECT_EQ(brush.style(), Qt::SolidPattern);
        EXPECT_EQ(brush.color(), QColor(c.grey, c.grey, c.grey));
        EXPECT_EQ(brush.color().alpha(), 255);
    }
}

TEST(OrvantaPalettes, HighlightIsTheSameBlueEverywhere)
{
    for (OrvantaPalettes::PaletteName name : { OrvantaPalettes::Bright, OrvantaPalettes::Dark }) {
        const QPalette palette = OrvantaPalettes::getPalette(name);
        for (QPalette::ColorGroup group : kGroups) {
            SCOPED_TRACE(std::string(name == OrvantaPalettes::Dark ? "dark " : "bright ") + groupName(group));
            EXPECT_EQ(palette.brush(group, QPalette::Highlight).color(), kHighlight);
            EXPECT_EQ(palette.brush(group, QPalette::Highlight).style(), Qt::SolidPattern);
        }
    }
}

TEST(OrvantaPalettes, BrightIsQtsOneColourPaletteOnButton240)
{
    const QPalette bright = OrvantaPalettes::getPalette(OrvantaPalettes::Bright);
    // Qt works out the remaining roles from the button colour. Building the reference at run time
    // avoids fixed numbers that would depend on Qt's own derivation.
    const QPalette reference(QColor(240, 240, 240));
    for (QPalette::ColorGroup group : kGroups) {
        SCOPED_TRACE(groupName(group));
        EXPECT_EQ(bright.color(group, QPalette::Button), QColor(240, 240, 240));
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            // Highlight is the one role where the bright palette departs from Qt's; its value is
            // covered by the test above.
            if (role == QPalette::Highlight)
                continue;
            const auto r = QPalette::ColorRole(role);
            EXPECT_EQ(bright.brush(group, r), reference.brush(group, r)) << "role " << role;
        }
    }
    EXPECT_NE(bright.color(QPalette::Active, QPalette::Window),
        OrvantaPalettes::getPalette(OrvantaPalettes::Dark).color(QPalette::Active, QPalette::Window));
}

TEST(OrvantaPalettes, EveryValueButOneIsBright)
{
    const QPalette bright = OrvantaPalettes::getPalette(OrvantaPalettes::Bright);
    const QPalette dark = OrvantaPalettes::getPalette(OrvantaPalettes::Dark);
    EXPECT_FALSE(bright == dark);
    EXPECT_TRUE(OrvantaPalettes::getPalette(OrvantaPalettes::PaletteName(1)) == dark);
    // The cast lets through integers whatever the enum declares, as happens with a number read
    // from the settings.
    for (int value : { 0, 2, -1, 255, 1 << 20 }) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(OrvantaPalettes::getPalette(OrvantaPalettes::PaletteName(value)) == bright);
    }
}

// The windows read "style" as an integer with default 1; what each stored value selects.
TEST(OrvantaPalettes, StoredStyleSelectsThePalette)
{
    const QString folder = makeTempDir();
    isolateSettings(folder);
    struct Case
    {
        const char* name;
        QVariant stored; // invalid: no "style" at all
        bool dark;
    };
    // An absent key takes the default 1 and so gives dark, while a text that is no number converts
    // to 0 and gives bright. The default does not step in for a value that is present but
    // unusable.
    const Case cases[] = {
        { "absent", QVariant(), true },
        { "1", 1, true },
        { "0", 0, false },
        { "2", 2, false },
        { "no number", QStringLiteral("dark"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QSettings settings;
            // Removing the key, rather than relying on the case order, keeps "absent" right even
            // if it is moved behind a case that stored a value.
            if (c.stored.isValid())
                settings.setValue(QStringLiteral("style"), c.stored);
            else
                settings.remove(QStringLiteral("style"));
        }
        const int style = QSettings().value(QStringLiteral("style"), 1).toInt();
        const QPalette palette = OrvantaPalettes::getPalette(OrvantaPalettes::PaletteName(style));
        // Both comparisons are needed: a palette that is merely not dark could still be something
        // other than the bright one.
        EXPECT_EQ(palette == OrvantaPalettes::getPalette(OrvantaPalettes::Dark), c.dark);
        EXPECT_EQ(palette == OrvantaPalettes::getPalette(OrvantaPalettes::Bright), !c.dark);
    }
    // Reached even after a failed check, since the test uses EXPECT and no ASSERT.
    QDir(folder).removeRecursively();
}
