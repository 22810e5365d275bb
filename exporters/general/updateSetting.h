#pragma once

#include "exporters/Exporter.h"

// An exporter setter: stores value and emits the exporter's settingsChanged() only when it differs
// from the stored one.
template <typename T> void updateSetting(Exporter& exporter, T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit exporter.settingsChanged();
}
