/*
 * Answers the program's modal questions: message boxes, file choosers, input dialogs and the
 * colour chooser. Each kind takes the same path: an unattended run logs the question and returns
 * at once, otherwise an installed handler answers, and without one the Qt dialog opens. The short
 * forms of ask and chooseFile just fill a request and pass it to the full form. The unattended
 * flag and the handlers are process-wide state, and the setters hand back the previous handler so
 * that replacements can be nested and undone.
 */
#include "UserPrompt.h"

#include "core/project/Logging.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <utility>

namespace {

// One process-wide handler of each kind; the handler types differ, so each gets its own.
template <typename AnyHandler> AnyHandler& currentHandler()
{
    // The type alone selects the slot, so a new kind of question needs a handler signature of its
    // own; two kinds with the same signature would share one handler. A slot starts as an empty
    // std::function, which stands for the Qt dialog.
    static AnyHandler handler;
    return handler;
}

template <typename AnyHandler> AnyHandler replaceHandler(AnyHandler handler)
{
    AnyHandler previous = std::move(currentHandler<AnyHandler>());
    currentHandler<AnyHandler>() = std::move(handler);
    return previous;
}

bool& unattendedFlag()
{
    static bool unattended = false;
    return unattended;
}

UserPrompt::Button messageBox(const UserPrompt::Request& request)
{
    // The icons are translated one by one because the two enums are unrelated, and the start value
    // covers a number outside the enumerators.
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (request.icon) {
    case UserPrompt::Icon::Information:
        icon = QMessageBox::Information;
        break;
    case UserPrompt::Icon::Warning:
        icon = QMessageBox::Warning;
        break;
    case UserPrompt::Icon::Critical:
        icon = QMessageBox::Critical;
        break;
    case UserPrompt::Icon::Question:
        icon = QMessageBox::Question;
        break;
    }
    // The buttons need just a cast, as their values are Qt's own: Yes | No is 0x4000 | 0x10000 =
    // 0x14000, and a click on No comes back from exec() as 0x10000.
    QMessageBox box(
        icon, request.title, request.text, QMessageBox::StandardButtons(request.buttons), request.parent);
    box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
    box.setInformativeText(request.informativeText);
    return UserPrompt::Button(box.exec());
}

} // namespace

UserPrompt::Button UserPrompt::ask(
    Icon icon, const QString& title, const QString& text, int buttons, Button defaultButton, QWidget* parent)
{
    Request request;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.parent = parent;
    return ask(request);
}

UserPrompt::Button UserPrompt::ask(const Request& request)
{
    // This check stands before the handler, so an installed handler is not asked in an unattended
    // run. The log keeps the title, the text and the answer taken.
    if (unattendedFlag()) {
        qCWarning(lcProject).noquote()
            << QStringLiteral("Unattended, answered %1: %2: %3")
                   .arg(buttonName(request.defaultButton), request.title, request.text);
        return request.defaultButton;
    }
    if (const Handler& handler = currentHandler<Handler>())
        return handler(request);
    return messageBox(request);
}

UserPrompt::Handler UserPrompt::setHandler(Handler handler)
{
    return replaceHandler(std::move(handler));
}

void UserPrompt::setUnattended(bool unattended)
{
    unattendedFlag() = unattended;
}

bool UserPrompt::isUnattended()
{
    return unattendedFlag();
}

// Names a single button for the log. A combination such as Yes | No matches no case and gives
// "none".
QString UserPrompt::buttonName(Button button)
{
    switch (button) {
    case Ok:
        return QStringLiteral("OK");
    case Yes:
        return QStringLiteral("Yes");
    case No:
        return QStringLiteral("No");
    case Cancel:
        return QStringLiteral("Cancel");
    case Save:
        return QStringLiteral("Save");
    case Discard:
        return QStringLiteral("Discard");
    case NoButton:
        break;
    }
    return QStringLiteral("none");
}

QString UserPrompt::chooseFile(
    FileMode mode, const QString& caption, const QString& folder, const QString& filter)
{
    FileRequest request;
    request.mode = mode;
    request.caption = caption;
    request.folder = folder;
    request.filter = filter;
    return chooseFile(request);
}

QString UserPrompt::chooseFile(const FileRequest& request)
{
    if (unattendedFlag()) {
        qCWarning(lcProject).noquote()
            << QStringLiteral("Unattended, cancelled the file chooser: %1").arg(request.caption);
        return QString();
    }
    if (const FileHandler& handler = currentHandler<FileHandler>())
        return handler(request);
    // Qt writes the filter the user picked through this pointer, so it gets a copy and the request
    // stays unchanged. A null pointer lets Qt start with the first filter.
    QString selected = request.selectedFilter;
    QString* selectedFilter = selected.isEmpty() ? nullptr : &selected;
    if (request.mode == FileMode::Folder)
        return QFileDialog::getExistingDirectory(
            nullptr, request.caption, request.folder, QFileDialog::ShowDirsOnly);
    if (request.mode == FileMode::Open)
        return QFileDialog::getOpenFileName(
            nullptr, request.caption, request.folder, request.filter, selectedFilter);
    return QFileDialog::getSaveFileName(
        nullptr, request.caption, request.folder, request.filter, selectedFilter);
}

UserPrompt::FileHandler UserPrompt::setFileHandler(FileHandler handler)
{
    return replaceHandler(std::move(handler));
}

namespace {

// An input question answered by the handler, or by the dialog when none is in place; an unattended
// run cancels it.
template <typename Answer, typename Request, typename Dialog>
std::optional<Answer> askInput(const Request& request, const Dialog& dialog)
{
    using AnyHandler = std::function<std::optional<Answer>(const Request&)>;
    if (unattendedFlag()) {
        qCWarning(lcProject).noquote()
            << QStringLiteral("Unattended, cancelled the question: %1: %2").arg(request.title, request.label);
        return std::nullopt;
    }
    // The handler type is put together from Answer and Request. It has to come out the same as
    // ItemHandler or NumberHandler, because the type is what leads to the slot that setItemHandler
    // and setNumberHandler fill.
    if (const AnyHandler& handler = currentHandler<AnyHandler>())
        return handler(request);
    bool ok = false;
    // The dialogs return a value even when cancelled, so ok decides whether it counts. An empty
    // text that was accepted is therefore an answer, distinct from none.
    const Answer answer = dialog(&ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

} // namespace

std::optional<QString> UserPrompt::askItem(const ItemRequest& request)
{
    return askInput<QString>(request, [&request](bool* ok) {
        // QInputDialog::getItem, but at least as wide as its title needs: a short label and short items
        // make a dialog whose title bar cuts the title.
        QInputDialog dialog(request.parent);
        dialog.setWindowTitle(request.title);
        dialog.setLabelText(request.label);
        dialog.setComboBoxItems(request.items);
        // QStringList::value gives an empty text for a row outside the list, so an empty list or a
        // wrong current does no harm here.
        dialog.setTextValue(request.items.value(request.current));
        dialog.setComboBoxEditable(request.editable);
        // Room beside the text for the title bar's icon and buttons. The dialog's layout sets its size
        // from its fields, so the width is asked of the choice.
        const int titleBarExtras = 200;
        // A title 180 pixels wide asks for a choice at least 180 + 200 = 380 pixels wide.
        if (auto* choice = dialog.findChild<QComboBox*>())
            choice->setMinimumWidth(dialog.fontMetrics().horizontalAdvance(request.title) + titleBarExtras);
        *ok = dialog.exec() == QDialog::Accepted;
        return dialog.textValue();
    });
}

std::optional<double> UserPrompt::askNumber(const NumberRequest& request)
{
    // The return type is spelled out because the two branches return int and double, from which
    // the compiler could not deduce one type.
    return askInput<double>(request, [&request](bool* ok) -> double {
        // The casts cut off decimals, so a start value of 2.9 is shown as 2. The default limits of
        // plus and minus 2147483647 fit an int; other limits have to fit as well.
        if (request.kind == NumberRequest::Kind::Integer)
            return QInputDialog::getInt(request.parent, request.title, request.label, int(request.value),
                int(request.minimum), int(request.maximum), int(request.step), ok);
        return QInputDialog::getDouble(request.parent, request.title, request.label, request.value,
            request.minimum, request.maximum, request.decimals, ok, Qt::WindowFlags(), request.step);
    });
}

UserPrompt::ItemHandler UserPrompt::setItemHandler(ItemHandler handler)
{
    return replaceHandler(std::move(handler));
}

UserPrompt::NumberHandler UserPrompt::setNumberHandler(NumberHandler handler)
{
    return replaceHandler(std::move(handler));
}

QColor UserPrompt::chooseColor(const ColorRequest& request)
{
    if (unattendedFlag()) {
        qCWarning(lcProject).noquote()
            << QStringLiteral("Unattended, cancelled the colour chooser: %1").arg(request.title);
        // A default QColor is invalid, the same answer as a cancelled dialog, so callers test
        // isValid() for both.
        return QColor();
    }
    if (const ColorHandler& handler = currentHandler<ColorHandler>())
        return handler(request);
    return QColorDialog::getColor(
        request.initial, request.parent, request.title, QColorDialog::ColorDialogOptions(request.options));
}

UserPrompt::ColorHandler UserPrompt::setColorHandler(ColorHandler handler)
{
    return replaceHandler(std::move(handler));
}
