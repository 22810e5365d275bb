#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class ShadingInfo;

namespace Ui {
class ShadingInfoEditor;
}

// Edits one mapping's blend record: the size of the exported blending source, the clip image and the
// fade (through its FadeoutEditor). Every edit goes into the record at once and is announced by the
// record's settingsChanged(), which also refreshes the editor. The record is not owned; one deleted
// elsewhere is simply no longer edited. Disabled while it has no record.
class ShadingInfoEditor : public QWidget
{
    Q_OBJECT

public:
    explicit ShadingInfoEditor(QWidget* parent = nullptr);
    ~ShadingInfoEditor() override;

    // Follows `shading` only from now on (null: none); nothing when it is the record edited already.
    void setShadingInfo(ShadingInfo* shading);
    ShadingInfo* getShadingInfo() const;

signals:
    // The user asks for the clip shapes' editor.
    void showClippingEditor();

public slots:
    // Shows the record; without one the editor is disabled.
    void updateUI();
    // Writes the form into the record.
    void updateShadingInfo();
    void on_pb_selectClipImage_clicked();
    void on_pb_editClippingProjector_clicked();

private:
    std::unique_ptr<Ui::ShadingInfoEditor> ui;
    QPointer<ShadingInfo> shadingInfo;
};
