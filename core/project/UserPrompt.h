#pragma once

#include <QString>

#include <functional>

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
        int buttons = Ok; // a combination of Button values
        Button defaultButton = Ok; // the answer of an unattended run
        QWidget* parent = nullptr; // the window the box belongs to; none: a window of its own
    };

    // Answers one request with one of its buttons.
    using Handler = std::function<Button(const Request&)>;

    static Button ask(Icon icon, const QString& title, const QString& text, int buttons = Ok,
        Button defaultButton = Ok, QWidget* parent = nullptr);
    static Button ask(const Request& request);

    // Replaces the handler (null restores the message box) and returns the previous one.
    static Handler setHandler(Handler handler);
    // Unattended: every request is answered with its default button and logged; no handler is asked.
    static void setUnattended(bool unattended);
    static bool isUnattended();

    // Puts a handler in place for the length of a scope.
    class ScopedHandler
    {
    public:
        explicit ScopedHandler(Handler handler)
            : previous(setHandler(std::move(handler)))
        {
        }
        ~ScopedHandler() { setHandler(std::move(previous)); }
        ScopedHandler(const ScopedHandler&) = delete;
        ScopedHandler& operator=(const ScopedHandler&) = delete;

    private:
        Handler previous;
    };

    static QString buttonName(Button button);

    // File choosers go the same way: an unattended run cancels each one (empty answer) and logs it,
    // and a test answers them through a handler.
    enum class FileMode { Open, Save };
    struct FileRequest
    {
        FileMode mode = FileMode::Open;
        QString caption;
        QString folder;
        QString filter;
    };
    using FileHandler = std::function<QString(const FileRequest&)>;

    // The chosen file, or an empty text when the chooser was cancelled.
    static QString chooseFile(FileMode mode, const QString& caption, const QString& folder = QString(),
        const QString& filter = QString());
    static FileHandler setFileHandler(FileHandler handler);

    class ScopedFileHandler
    {
    public:
        explicit ScopedFileHandler(FileHandler handler)
            : previous(setFileHandler(std::move(handler)))
        {
        }
        ~ScopedFileHandler() { setFileHandler(std::move(previous)); }
        ScopedFileHandler(const ScopedFileHandler&) = delete;
        ScopedFileHandler& operator=(const ScopedFileHandler&) = delete;

    private:
        FileHandler previous;
    };
};
