#include "OrvantaPalettes.h"

#include <QBrush>
#include <QColor>

namespace {

QColor grey(int g)
{
    return QColor(g, g, g);
}

QBrush greyBrush(int g)
{
    return QBrush(grey(g), Qt::SolidPattern);
}

QPalette darkPalette()
{
    // The seven-colour form fills every group: button takes the window colour, bright text the light one.
    QPalette palette(grey(192), grey(64), grey(64), grey(32), grey(50), grey(192), grey(32));
    // windowText, button, light, dark, mid, text, brightText, base, window
    palette.setColorGroup(QPalette::Inactive, greyBrush(192), greyBrush(64), greyBrush(64), greyBrush(32),
        greyBrush(50), greyBrush(192), greyBrush(192), greyBrush(32), greyBrush(64));
    palette.setColorGroup(QPalette::Disabled, greyBrush(128), greyBrush(64), greyBrush(64), greyBrush(32),
        greyBrush(50), greyBrush(96), greyBrush(192), greyBrush(64), greyBrush(64));
    return palette;
}

} // namespace

QPalette OrvantaPalettes::getPalette(PaletteName name)
{
    QPalette palette = name == Dark ? darkPalette() : QPalette(grey(240));
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(0, 149, 219), Qt::SolidPattern));
    return palette;
}
