#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The one place a modal question or notice reaches the user. Every box of the core (critical
// notices, camera and database questions, operator prompts, pipeline and exporter questions) goes
// through ask(), so that a test can answer it and an unattended run takes each box's default
// answer and logs it instead of waiting for a click. GUI thread only.
class UserPrompt
{
public:
    enum class Icon { Information, Warning, Critical, Question };

    // The values of QMessageBox::StandardButton, so the default handler passes them on unchanged.
    enum Button : int {
        NoButton = 0x00000000,
        Ok = 0x00000400,
        Save = 0x00000800,
        Yes = 0x00004000,
        No = 0x00010000,
        Cancel = 0x00400000,
        Discard = 0x00800000,
    };

    struct Request
    {
        Icon icon = Icon::Information;
        QString title;
        QString text;
        QString informativeText; // shown below the text; empty: none
        int buttons = Ok; // a combination of Button values
        Button defaultButton = Ok; // the answer of an unattended run
        QWidget* parent = nullptr; // the window the box belongs to; none: a window of its own
    };

    // Answers one request with one of its buttons.
    using Handler = std::function<Button(const Request&)>;

    static Button ask(Icon icon, const QString& title, const QString& text, int buttons = Ok,
        Button defaultButton = Ok, QWidget* parent = nullptr);
    static Button ask(const Request& request);

    // Puts a replacement handler in place for the length of a scope.
    template <typename AnyHandler, AnyHandler (*replace)(AnyHandler)> class Scoped
    {
    public:
        explicit Scoped(AnyHandler handler)
            : previous(replace(std::move(handler)))
        {
        }
        ~Scoped() { replace(std::move(previous)); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        AnyHandler previous;
    };

    // Replaces the handler (null restores the message box) and returns the previous one.
    static Handler setHandler(Handler handler);
    // Unattended: every request is answered with its default button and logged; no handler is asked.
    static void setUnattended(bool unattended);
    static bool isUnattended();

    using ScopedHandler = Scoped<Handler, &setHandler>;

    static QString buttonName(Button button);

    // File choosers go the same way: an unattended run cancels each one (empty answer) and logs it,
    // and a test answers them through a handler. Folder chooses an existing folder (no filter).
    enum class FileMode { Open, Save, Folder };
    struct FileRequest
    {
        FileMode mode = FileMode::Open;
        QString caption;
        QString folder;
        QString filter;
        QString selectedFilter; // the entry of `filter` shown first; empty: the first entry
    };
    using FileHandler = std::function<QString(const FileRequest&)>;

    // The chosen file (or folder), or an empty text when the chooser was cancelled.
    static QString chooseFile(FileMode mode, const QString& caption, const QString& folder = QString(),
        const QString& filter = QString());
    static QString chooseFile(const FileRequest& request);
    static FileHandler setFileHandler(FileHandler handler);

    using ScopedFileHandler = Scoped<FileHandler, &setFileHandler>;

    // Input questions (QInputDialog's choice of an item, whole and decimal numbers) go the same way:
    // an unattended run cancels each one (no answer) and logs it, and a test answers them through a
    // handler. The members are QInputDialog's arguments, with its defaults.
    struct ItemRequest
    {
        QString title;
        QString label;
        QStringList items;
        int current = 0; // the row preselected
        bool editable = true;
        QWidget* parent = nullptr;
    };
    struct NumberRequest
    {
        enum class Kind { Integer, Decimal };
        Kind kind = Kind::Integer;
        QString title;
        QString label;
        double value = 0;
        double minimum = -2147483647;
        double maximum = 2147483647;
        double step = 1;
        int decimals = 1; // decimal numbers only
        QWidget* parent = nullptr;
    };
    using ItemHandler = std::function<std::optional<QString>(const ItemRequest&)>;
    using NumberHandler = std::function<std::optional<double>(const NumberRequest&)>;

    // The chosen or typed item; none when cancelled.
    static std::optional<QString> askItem(const ItemRequest& request);
    // The number entered (whole for Kind::Integer); none when cancelled.
    static std::optional<double> askNumber(const NumberRequest& request);
    static ItemHandler setItemHandler(ItemHandler handler);
    static NumberHandler setNumberHandler(NumberHandler handler);
    using ScopedItemHandler = Scoped<ItemHandler, &setItemHandler>;
    using ScopedNumberHandler = Scoped<NumberHandler, &setNumberHandler>;

    // The colour chooser goes the same way: an unattended run cancels it and logs it, and a test
    // answers it through a handler. The members are QColorDialog::getColor's arguments, with its
    // defaults.
    struct ColorRequest
    {
        QColor initial = Qt::white;
        QWidget* parent = nullptr;
        QString title; // empty: the dialog's own title
        int options = 0; // a combination of QColorDialog::ColorDialogOption values
    };
    using ColorHandler = std::function<QColor(const ColorRequest&)>;

    // The chosen colour; an invalid colour when cancelled.
    static QColor chooseColor(const ColorRequest& request);
    static ColorHandler setColorHandler(ColorHandler handler);
    using ScopedColorHandler = Scoped<ColorHandler, &setColorHandler>;
};
