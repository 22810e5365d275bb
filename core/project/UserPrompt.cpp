#include "UserPrompt.h"

#include "core/project/Logging.h"

#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

UserPrompt::Handler& currentHandler()
{
    static UserPrompt::Handler handler;
    return handler;
}

UserPrompt::FileHandler& currentFileHandler()
{
    static UserPrompt::FileHandler handler;
    return handler;
}

bool& unattendedFlag()
{
    static bool unattended = false;
    return unattended;
}

UserPrompt::Button messageBox(const UserPrompt::Request& request)
{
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
    QMessageBox box(
        icon, request.title, request.text, QMessageBox::StandardButtons(request.buttons), request.parent);
    box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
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
    if (unattendedFlag()) {
        qCWarning(lcProject).noquote()
            << QStringLiteral("Unattended, answered %1: %2: %3")
                   .arg(buttonName(request.defaultButton), request.title, request.text);
        return request.defaultButton;
    }
    if (currentHandler())
        return currentHandler()(request);
    return messageBox(request);
}

UserPrompt::Handler UserPrompt::setHandler(Handler handler)
{
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void UserPrompt::setUnattended(bool unattended)
{
    unattendedFlag() = unattended;
}

bool UserPrompt::isUnattended()
{
    return unattendedFlag();
}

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
    if (unattendedFlag()) {
        qCWarning(lcProject).noquote()
            << QStringLiteral("Unattended, cancelled the file chooser: %1").arg(caption);
        return QString();
    }
    FileRequest request;
    request.mode = mode;
    request.caption = caption;
    request.folder = folder;
    request.filter = filter;
    if (currentFileHandler())
        return currentFileHandler()(request);
    if (mode == FileMode::Open)
        return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
    return QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
}

UserPrompt::FileHandler UserPrompt::setFileHandler(FileHandler handler)
{
    FileHandler previous = std::move(currentFileHandler());
    currentFileHandler() = std::move(handler);
    return previous;
}
