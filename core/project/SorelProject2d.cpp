/*
 * Forwards construction to the shared project model and adds nothing else.
 */
#include "SorelProject2d.h"

SorelProject2d::SorelProject2d(QObject* parent)
    : SorelProject(parent)
{
}
