#include "core/structuredlight/Manual.h"

#include <QCoreApplication>
#include <QMessageBox>

bool Manual::switchOn()
{
    return QMessageBox::information(nullptr, QCoreApplication::translate("Manual", "Markers On"),
               QCoreApplication::translate("Manual", "Please switch markers on."), QMessageBox::Ok)
        == QMessageBox::Ok;
}

bool Manual::switchOff()
{
    return QMessageBox::information(nullptr, QCoreApplication::translate("Manual", "Markers Off"),
               QCoreApplication::translate("Manual", "Please switch markers off."), QMessageBox::Ok)
        == QMessageBox::Ok;
}
