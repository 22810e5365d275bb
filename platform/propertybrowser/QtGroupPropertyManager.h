#pragma once

#include "QtAbstractPropertyManager.h"

// Makes group headers: properties without a value.
class QtGroupPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT

public:
    explicit QtGroupPropertyManager(QObject* parent = nullptr);
    QtProperty* addProperty(const QString& name);
};
