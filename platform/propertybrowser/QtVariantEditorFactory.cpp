#include "QtVariantEditorFactory.h"

QtVariantEditorFactory::QtVariantEditorFactory(QObject* parent)
    : QObject(parent)
{
}
