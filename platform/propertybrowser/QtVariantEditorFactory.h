#pragma once

#include <QObject>

// Stands for the in-place editors of variant properties; the stand-in tree shows values read-only.
class QtVariantEditorFactory : public QObject
{
    Q_OBJECT

public:
    explicit QtVariantEditorFactory(QObject* parent = nullptr);
};
