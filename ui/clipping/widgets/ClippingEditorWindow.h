#pragma once

#include "core/project/UserPrompt.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <vector>

class ClippingScene;
class ClippingView;
class GraphicsItemEditor;
class QAction;
class QActionGroup;
class QDialogButtonBox;
class RemoteProjector;

namespace Ui {
class ClippingEditorWindow;
}

// The window in which clip shapes are drawn over an optional reference picture, saved as clipping
// files and rendered to mask images. It edits either a scene of its own (a child, created at
// construction) or a caller's scene (setClippingScene), which it neither owns nor destroys; when a
// caller's scene is destroyed, the window falls back to its own. The preview hooks draw the shapes on
// every output of the output list; the main program never fills the list, so there they do nothing.
class ClippingEditorWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Which program's window this is; set once at start-up, before the first window is built (the 2D
    // program's main sets Ploverbay; every other program, tests included, keeps Kestrelbay).
    // Kestrelbay: Save and Cancel, save() writes the mask image and emits clippingSaved().
    // Ploverbay: one OK that closes, save() writes only the XML and emits nothing.
    enum class Flavour { Kestrelbay, Ploverbay };
    static void setFlavour(Flavour flavour);
    static Flavour flavour();

    explicit ClippingEditorWindow(QWidget* parent = nullptr, bool standalone = false);
    ~ClippingEditorWindow() override;

    // Standalone: Load/Save/Save as; hosted: Import/Export, the owner sets the title.
    void setStandalone(bool standalone);
    bool isStandalone() const;

    // The output list becomes exactly this one output.
    void setProjectorData(std::shared_ptr<RemoteProjector> output);
    // Replaces the whole output list (owners of several outputs).
    void setProjectors(std::vector<std::shared_ptr<RemoteProjector>> outputs);
    const std::vector<std::shared_ptr<RemoteProjector>>& projectorList() const { return projectors; }

    // False, with nothing changed, when the file cannot be read or is not well-formed XML.
    bool loadXML(const QString& path);
    // False, with the current file name unchanged, when the file cannot be written.
    bool saveXML(const QString& path);
    // White image of that size with the scene rendered over it; the result of writing it.
    bool saveImage(const QString& path, int width, int height);
    // The clipping file last read or written; empty at start.
    QString currentFile() const { return fileName; }
    // Where the file choosers start: the owner's folder (the project's), until a file is chosen,
    // read or written; from then on that file's folder. A different owner's folder starts over.
    void setStartFolder(const QString& folder);
    QString chooserFolder() const;

    void setReferenceImage(QPixmap& image, float opacity);
    void setReferenceImage(QPixmap& image);

    // The caller keeps ownership; the previous scene stays alive and no longer reaches the window.
    void setClippingScene(ClippingScene* scene);
    // The scene shown: the caller's, or the window's own when none was given or it was destroyed.
    ClippingScene* clippingScene() const;
    // The colour that new shapes get.
    void setCurrentColor(QColor colour);

    ClippingView* view() const;
    GraphicsItemEditor* itemEditor() const;

public slots:
    void open();
    bool save();
    bool saveAs();
    bool exportImage();
    // Closes only after a successful save.
    void accept();
    void about();
    void loadReferenceImage();
    void loadReferenceImage(QString path);
    void clearReferenceImage();
    void clearScene();
    void onDeleteSelectedItems();
    void onToolSelected(QAction* action);
    void onSceneChanged();
    void onSceneSelectionChanged();
    void onSceneMouseMoved();

    virtual void initRemoteDraw();
    virtual void drawRemote();
    virtual void drawOverlay();
    virtual void clearOverlay();
    virtual void updateWindowTitle();

    void on_actionSetBgColor_triggered();
    void on_actionSetItemColor_triggered();
    void on_actionSetItemBlur_triggered();
    void on_actionInvert_triggered();
    void on_actionTogglePreview_triggered(bool on);

signals:
    void clippingSaved();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Whether the hooks should draw now: the window is visible and the live preview is on.
    bool previewActive() const;
    // The mouse cursor in scene units of the view.
    QPointF cursorScenePos() const;
    // The orange cross-hair on layer 1 of the output at the scene point cursor, the normalised box
    // (x0, y0)-(x1, y1) of the scene rectangle (by default all of it) stretched over the output.
    void drawCrossHair(RemoteProjector& output, const QPointF& cursor, double x0 = 0.0, double y0 = 0.0,
        double x1 = 1.0, double y1 = 1.0) const;
    void hideViewMenu();

    std::vector<std::shared_ptr<RemoteProjector>> projectors;

private slots:
    void onCallerSceneDestroyed();

private:
    void connectScene(ClippingScene* scene);
    void disconnectScene(ClippingScene* scene);
    void refreshItemEditor();
    // Point tools only while exactly one polygon is selected.
    void updatePointTools();
    void dropItemEditorItem();
    void retranslate();
    // saveXML, with a warning naming the file when it cannot be written.
    bool writeXMLOrWarn(const QString& path);
    void fitView();

    ClippingScene* ownScene = nullptr;
    QPointer<ClippingScene> currentScene;
    // The file chooser of this window, starting in chooserFolder(); remembers the chosen file's folder.
    QString chooseFile(UserPrompt::FileMode mode, const QString& caption, const char* filter);
    void rememberFolderOf(const QString& path);

    QString fileName;
    QString ownerFolder;
    QString lastFolder;
    bool standalone = false;
    QActionGroup* toolGroup = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    std::unique_ptr<Ui::ClippingEditorWindow> ui;
};
