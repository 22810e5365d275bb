#pragma once

#include <QObject>
#include <QString>

class QWidget;
class SorelProject;
class qtXmlSettings;

// Turns the project into what one target system reads: files, uploads or project changes. Holds its
// own settings, stores them through the settings store and offers an editor for them. Configured and
// run on the GUI thread; run() blocks it until the export is done.
class Exporter : public QObject
{
    Q_OBJECT

public:
    // Mapping-mode values; supportedMappingModes() and the factory's filter are masks of them.
    enum MappingMode {
        ModeNone = 0, // the mode of the factory every project creates
        Mode2D = 1,
        Mode3D = 2,
        ModeProjectionMapping = 4,
        ModeReserved = 8 // no program or exporter sets it; it occurs only inside masks
    };

    // project is not owned and may be null (a window may create an exporter without one).
    Exporter(QObject* parent, SorelProject* project, int mode);
    ~Exporter() override;

    // A fixed text shown to the user.
    virtual QString getDisplayName() const = 0;
    // The identifier the factory creates the exporter by and the project's pipeline stores it under.
    virtual QString getTypeName() const = 0;
    // A mask of MappingMode values the class can export.
    virtual int supportedMappingModes() const;
    // The caller has moved the store's cursor onto the exporter's own element; a missing key gives the
    // exporter's default and reading emits no signal.
    virtual void readFromXML(qtXmlSettings& settings) = 0;
    virtual void writeToXML(qtXmlSettings& settings) = 0;
    // What became of an export through the dialog, for the window to tell the user.
    struct DialogRun
    {
        bool accepted = false; // Ok was pressed, so run() was called
        bool exported = false; // run()'s result; false when it threw, with the reason as the warning
        QString warning; // the last warning logged while run() worked; empty: none
    };
    // The modal export dialog: the control widget above Ok and Cancel; Ok runs the exporter behind a
    // busy indicator. Settings the editor changed stay changed on Cancel.
    virtual DialogRun runWithDialog(SorelProject* project);
    // The file or folder the export writes to, for telling the user; empty when the exporter does not
    // say (an upload, or several places).
    virtual QString exportLocation() const;
    // A new widget without parent, owned by the caller: the exporter's editor, or a refusal label when
    // the class refuses this exporter's mode (see refusalLabel()).
    virtual QWidget* getControlWidget() = 0;
    // True when the export was carried out.
    virtual bool run(SorelProject* project) = 0;

    SorelProject* project;
    const int mode;

signals:
    // Declared for progress reports; nothing listens to it yet.
    void progressChanged(int currentProgress);
    // After any setting changed, through the editor or a setter.
    void settingsChanged();

protected:
    // Stores a setting and announces it, only when it differs.
    template <typename T> void change(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit settingsChanged();
    }
    // The label a class shows in place of its editor for a mode it refuses; pass the text through the
    // subclass's tr() so it is translated in the subclass's context.
    static QWidget* refusalLabel(const QString& text);
};
