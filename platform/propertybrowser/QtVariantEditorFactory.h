#pragma once

#include <QHash>
#include <QObject>

class QtProperty;
class QVariant;
class QWidget;

// Makes the in-place editors of variant properties: spin boxes for int and double (range, step and
// decimals from the attributes), a combo box of "enumNames" for enumerations, a check box for bool and
// two double spin boxes for a point. An editor writes through its manager's setValue and follows the
// property while it is open.
class QtVariantEditorFactory : public QObject
{
    Q_OBJECT

public:
    explicit QtVariantEditorFactory(QObject* parent = nullptr);
    ~QtVariantEditorFactory() override;

    // Null for a property of no variant manager or of a type without an editor.
    QWidget* createEditor(QtProperty* property, QWidget* parent);
    // Writes what the editor shows to its property, as at the end of an edit.
    void commitEditor(QWidget* editor);

private:
    void write(QWidget* editor, const QVariant& value);
    void showValue(QtProperty* property, const QVariant& value);
    void showAttributes(QtProperty* property);
    void forgetProperty(QtProperty* property);

    QHash<QWidget*, QtProperty*> editedProperty;
};
