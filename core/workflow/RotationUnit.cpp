/*
 * Passes the parent to QObject and defines the destructor out of line.
 */
#include "RotationUnit.h"

RotationUnit::RotationUnit(QObject* parent)
    : QObject(parent)
{
}

RotationUnit::~RotationUnit() = default;
