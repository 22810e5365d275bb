#pragma once

#include "ui/screen/widgets/MappingEditor.h"

// The mapping editor for screens: screen type names, no perspective type, the visible side shown,
// the trace mode and the uv transform hidden.
class ScreenEditor : public MappingEditor
{
    Q_OBJECT

public:
    explicit ScreenEditor(QWidget* parent = nullptr, Mapping* mapping = nullptr);

    void setupTypeNames() override;
    void setupDefaultTypes() override;
};
