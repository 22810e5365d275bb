/*
 * Checks how UserPrompt puts questions to the user: messages, list items, numbers, files and
 * colours. A question goes to the scoped handler installed for its kind, and without one to a real
 * Qt dialog. The unattended flag comes first and gives an answer at once: the default button for a
 * message, an empty or invalid answer for the other kinds. The flag is shared state, so each test
 * that sets it clears it again. Real dialogs block the caller, so the code that answers them is
 * passed in or set up before the question is asked.
 */
#include "core/project/UserPrompt.h"
#include "core/structuredlight/Manual.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

TEST(UserPrompt, HandlerAnswersAndUnattendedTakesTheDefault)
{
    std::vector<UserPrompt::Request> asked;
    {
        // Answers Cancel although the default is Ok, so the result can only come from the handler.
        UserPrompt::ScopedHandler handler([&asked](const UserPrompt::Request& request) {
            asked.push_back(request);
            return UserPrompt::Cancel;
        });
        EXPECT_EQ(UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Error"), QStringLiteral("text"),
                      UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Ok),
            UserPrompt::Cancel);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Critical);
        EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
        EXPECT_EQ(asked[0].defaultButton, UserPrompt::Ok);

        // The operator prompt of the manual marker switch goes the same way.
        Manual manual;
        // Cancel in the handler turns into a false from switchOn, so the operator can refuse the
        // step.
        EXPECT_FALSE(manual.switchOn());
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].title, QStringLiteral("Markers On"));
        EXPECT_EQ(asked[1].text, QStringLiteral("Please switch markers on."));

        // The handler is still installed here. The count staying at 2 shows that the flag wins
        // over it.
        UserPrompt::setUnattended(true);
        MessageCatcher messages;
        EXPECT_TRUE(manual.switchOff());
        // The default is No, so the unattended answer is the default button and not simply the
        // confirming one.
        EXPECT_EQ(UserPrompt::ask(UserPrompt::Icon::Question, QStringLiteral("Overwrite?"),
                      QStringLiteral("file"), UserPrompt::Yes | UserPrompt::No, UserPrompt::No),
            UserPrompt::No);
        UserPrompt::setUnattended(false);
        EXPECT_EQ(asked.size(), 2u) << "an unattended run asks no handler";
        EXPECT_EQ(messages.messages(),
            (QStringList { "Unattended, answered OK: Markers Off: Please switch markers off.",
                "Unattended, answered No: Overwrite?: file" }));
    }
    // Without a handler the message box comes up; it is closed here as a user would.
    MessageBoxCloser closer;
    // The closer has to exist before the call, as ask returns only when the box is closed. Without
    // a button argument the answer is Ok.
    EXPECT_EQ(UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Title"), QStringLiteral("Body")),
        UserPrompt::Ok);
    EXPECT_EQ(closer.texts, QStringList { "Title|Body" });
}

namespace {

// Answers the next input dialog that opens as a user would: `act` reads and fills it, then it is
// accepted, or rejected when `act` returns false. Keeps what the dialog showed.
class InputDialogAnswer
{
public:
    explicit InputDialogAnswer(std::function<bool(QInputDialog&)> act)
    {
        // The modal dialog blocks the caller in its own event loop, where timer events still
        // arrive, so a poll every 5 ms can find and answer it. The lambda captures this, which
        // holds because the timer is a member: the connection ends with it.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            shown << dialog->windowTitle() + QStringLiteral("|") + dialog->labelText();
            if (act(*dialog))
                dialog->accept();
            else
                dialog->reject();
        });
        timer.start();
    }
    // One entry of window title and label for each dialog answered, such as Camera Backend|Type.
    QStringList shown;

private:
    QTimer timer;
};

UserPrompt::ItemRequest backendChoice()
{
    UserPrompt::ItemRequest request;
    request.title = QStringLiteral("Camera Backend");
    request.label = QStringLiteral("Type");
    request.items = QStringList { QStringLiteral("Vimba"), QStringLiteral("Daheng") };
    // Index 1 is Daheng, so an answer of Vimba cannot be just the preset.
    request.current = 1;
    request.editable = false;
    return request;
}

UserPrompt::NumberRequest number(UserPrompt::NumberRequest::Kind kind)
{
    UserPrompt::NumberRequest request;
    request.kind = kind;
    request.title = QStringLiteral("Filter");
    request.label = QStringLiteral("Min value:");
    request.value = 0.5;
    request.minimum = -1;
    request.maximum = 1;
    request.step = 0.01;
    request.decimals = 2;
    // Replaces the decimal values set above. decimals stays at 2, as a whole-number dialog has no
    // use for it and the test does not compare it.
    if (kind == UserPrompt::NumberRequest::Kind::Integer) {
        request.title = QStringLiteral("Add Position");
        request.label = QStringLiteral("Position Number:");
        request.value = 8;
        request.minimum = 0;
        request.maximum = 1000;
        request.step = 1;
    }
    return request;
}

} // namespace

TEST(UserPrompt, InputQuestionsReachTheHandlerAndAnUnattendedRunCancelsThem)
{
    std::vector<UserPrompt::ItemRequest> items;
    std::vector<UserPrompt::NumberRequest> numbers;
    {
        UserPrompt::ScopedItemHandler itemHandler(
            [&items](const UserPrompt::ItemRequest& request) -> std::optional<QString> {
                // The request is stored first, so a size of 1 means the first question. That one
                // gets Vimba, item 0, and each later one is cancelled.
                items.push_back(request);
                if (items.size() == 1)
                    return request.items.value(0);
                return std::nullopt;
            });
        UserPrompt::ScopedNumberHandler numberHandler(
            [&numbers](const UserPrompt::NumberRequest& request) -> std::optional<double> {
                numbers.push_back(request);
                // The upper limit, so the whole-number request gives 1000 and not its preset 8.
                return request.maximum;
            });
        QWidget window;
        UserPrompt::ItemRequest choice = backendChoice();
        choice.parent = &window;
        EXPECT_EQ(UserPrompt::askItem(choice), std::optional<QString>(QStringLiteral("Vimba")));
        EXPECT_EQ(UserPrompt::askItem(choice), std::nullopt) << "a cancel is no answer";
        EXPECT_EQ(UserPrompt::askNumber(number(UserPrompt::NumberRequest::Kind::Integer)),
            std::optional<double>(1000));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].title, QStringLiteral("Camera Backend"));
        EXPECT_EQ(items[0].items, (QStringList { "Vimba", "Daheng" }));
        EXPECT_EQ(items[0].current, 1);
        EXPECT_FALSE(items[0].editable);
        EXPECT_EQ(items[0].parent, &window);
        ASSERT_EQ(numbers.size(), 1u);
        EXPECT_EQ(numbers[0].kind, UserPrompt::NumberRequest::Kind::Integer);
        EXPECT_EQ(numbers[0].label, QStringLiteral("Position Number:"));

        UserPrompt::setUnattended(true);
        MessageCatcher messages;
        // No preset is used here: item 1 and the value 0.5 are at hand, yet both questions end
        // without an answer.
        EXPECT_EQ(UserPrompt::askItem(backendChoice()), std::nullopt);
        EXPECT_EQ(UserPrompt::askNumber(number(UserPrompt::NumberRequest::Kind::Decimal)), std::nullopt);
        UserPrompt::setUnattended(false);
        EXPECT_EQ(items.size(), 2u) << "an unattended run asks no handler";
        EXPECT_EQ(numbers.size(), 1u);
        EXPECT_EQ(messages.messages(),
            (QStringList { "Unattended, cancelled the question: Camera Backend: Type",
                "Unattended, cancelled the question: Filter: Min value:" }));
    }
    // The handlers are gone with their scopes: the real dialogs come up.
    InputDialogAnswer cancel([](QInputDialog&) { return false; });
    EXPECT_EQ(UserPrompt::askItem(backendChoice()), std::nullopt);
    EXPECT_EQ(cancel.shown, QStringList { "Camera Backend|Type" });
    EXPECT_EQ(items.size(), 2u);
}

TEST(UserPrompt, TheDialogsShowTheRequestAndReturnWhatTheUserEntered)
{
    using Kind = UserPrompt::NumberRequest::Kind;
    {
        QStringList offered;
        // Collects the two items, the preset text and the edit mode. Daheng shows up twice in the
        // expected list, once as an item and once as the preset at index 1.
        InputDialogAnswer pick([&offered](QInputDialog& dialog) {
            offered = dialog.comboBoxItems();
            offered << dialog.textValue() << (dialog.isComboBoxEditable() ? "editable" : "fixed");
            dialog.setTextValue(QStringLiteral("Vimba"));
            return true;
        });
        EXPECT_EQ(UserPrompt::askItem(backendChoice()), std::optional<QString>(QStringLiteral("Vimba")));
        EXPECT_EQ(offered, (QStringList { "Vimba", "Daheng", "Daheng", "fixed" }));
    }
    struct Case
    {
        const char* name;
        Kind kind;
        QString typed; // into the dialog's spin box, as a user types
        std::optional<double> answer;
        QString shown; // value, minimum, maximum, step, decimals as the dialog holds them
    };
    // The third case has no text to type, which makes the lambda below reject the dialog. The
    // whole-number case has four figures, as that dialog has no decimals.
    const Case cases[] = {
        { "whole number", Kind::Integer, QStringLiteral("12"), 12.0, QStringLiteral("8 0 1000 1") },
        { "decimal", Kind::Decimal, QStringLiteral("0.25"), 0.25, QStringLiteral("0.5 -1 1 0.01 2") },
        { "cancelled", Kind::Decimal, QString(), std::nullopt, QStringLiteral("0.5 -1 1 0.01 2") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        InputDialogAnswer enter([&c, &shown](QInputDialog& dialog) {
            // QAbstractSpinBox is the base of both the whole-number and the decimal spin box, so
            // one search serves all cases.
            auto* spin = dialog.findChild<QAbstractSpinBox*>();
            if (c.kind == Kind::Integer)
                shown = QStringLiteral("%1 %2 %3 %4")
                            .arg(dialog.intValue())
                            .arg(dialog.intMinimum())
                            .arg(dialog.intMaximum())
                            .arg(dialog.intStep());
            else
                shown = QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(dialog.doubleValue())
                            .arg(dialog.doubleMinimum())
                            .arg(dialog.doubleMaximum())
                            .arg(dialog.doubleStep())
                            .arg(dialog.doubleDecimals());
            // The figures are read before this point, so the cancelled case is compared too. A
            // missing spin box also rejects, which closes the dialog and fails the cases that
            // type, instead of leaving the call blocked.
            if (c.typed.isEmpty() || !spin)
                return false;
            // Selecting first makes the keys replace the preset; otherwise 12 would be typed next
            // to the 8.
            spin->selectAll();
            QTest::keyClicks(spin, c.typed);
            return true;
        });
        EXPECT_EQ(UserPrompt::askNumber(number(c.kind)), c.answer);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(UserPrompt, InformativeTextAndFolderChooserReachHandlersAndTheRealDialogs)
{
    UserPrompt::Request question;
    question.icon = UserPrompt::Icon::Question;
    question.text = QStringLiteral("This project already exists.");
    question.informativeText = QStringLiteral("Delete the old one first?");
    question.buttons = UserPrompt::Yes | UserPrompt::Cancel;
    question.defaultButton = UserPrompt::Cancel;
    {
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&asked](const UserPrompt::Request& request) {
            asked.push_back(request);
            return UserPrompt::Yes;
        });
        EXPECT_EQ(UserPrompt::ask(question), UserPrompt::Yes);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].informativeText, QStringLiteral("Delete the old one first?"));
    }
    QString informative;
    EXPECT_TRUE(withModalDialog([&question] { EXPECT_EQ(UserPrompt::ask(question), UserPrompt::Cancel); },
        [&informative](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            // ASSERT_NE leaves the function with a plain return, so it needs a lambda that returns
            // nothing.
            ASSERT_NE(box, nullptr);
            informative = box->informativeText();
            box->button(QMessageBox::Cancel)->click();
        }));
    EXPECT_EQ(informative, QStringLiteral("Delete the old one first?"));

    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // This subfolder is picked later, so that the answer differs from the folder the chooser
    // starts in.
    ASSERT_TRUE(QDir(parent.path()).mkdir(QStringLiteral("shows")));
    UserPrompt::FileRequest folder;
    folder.mode = UserPrompt::FileMode::Folder;
    folder.caption = QStringLiteral("Select Path");
    folder.folder = parent.path();
    {
        std::vector<UserPrompt::FileRequest> asked;
        UserPrompt::ScopedFileHandler handler([&asked](const UserPrompt::FileRequest& request) {
            asked.push_back(request);
            return request.folder;
        });
        EXPECT_EQ(UserPrompt::chooseFile(folder), parent.path());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    }
    // The real chooser offers folders only and answers with the folder the user picked.
    QString chosen;
    bool foldersOnly = false;
    EXPECT_TRUE(withModalDialog([&folder, &chosen] { chosen = UserPrompt::chooseFile(folder); },
        [&foldersOnly, &parent](QDialog& dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(&dialog);
            ASSERT_NE(chooser, nullptr);
            foldersOnly = chooser->testOption(QFileDialog::ShowDirsOnly);
            // Moves the chooser into the folder without selecting an entry; accepting then answers
            // with the folder it stands in.
            chooser->setDirectory(QDir(parent.path()).filePath(QStringLiteral("shows")));
            // accept is protected in QFileDialog but public in QDialog. As it is virtual, the call
            // through the base still runs the file dialog's own version.
            static_cast<QDialog*>(chooser)->accept();
        }));
    EXPECT_TRUE(foldersOnly);
    // A temporary path may run through a symbolic link and the chooser may spell it differently,
    // so both sides are reduced to their canonical form.
    EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(),
        QFileInfo(QDir(parent.path()).filePath(QStringLiteral("shows"))).canonicalFilePath());

    UserPrompt::setUnattended(true);
    // No handler is installed at this point, so a flag that was ignored would open a dialog and
    // block the test.
    EXPECT_EQ(UserPrompt::chooseFile(folder), QString());
    UserPrompt::setUnattended(false);
}

TEST(UserPrompt, ColourChooserReachesTheHandlerTheDialogAndAnUnattendedRunCancelsIt)
{
    QWidget window;
    UserPrompt::ColorRequest request;
    request.initial = QColor(10, 20, 30);
    request.parent = &window;
    request.title = QStringLiteral("Item Color");
    request.options = QColorDialog::ShowAlphaChannel;
    {
        std::vector<UserPrompt::ColorRequest> asked;
        // The answer differs from the initial colour, so handing back the request's own colour
        // would fail.
        UserPrompt::ScopedColorHandler handler([&asked](const UserPrompt::ColorRequest& request) {
            asked.push_back(request);
            return QColor(1, 2, 3);
        });
        EXPECT_EQ(UserPrompt::chooseColor(request), QColor(1, 2, 3));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].initial, QColor(10, 20, 30));
        EXPECT_EQ(asked[0].parent, &window);
        EXPECT_EQ(asked[0].title, QStringLiteral("Item Color"));
        EXPECT_EQ(asked[0].options, int(QColorDialog::ShowAlphaChannel));

        UserPrompt::setUnattended(true);
        MessageCatcher messages;
        // An invalid QColor stands for no choice, as it does when QColorDialog is cancelled.
        EXPECT_FALSE(UserPrompt::chooseColor(request).isValid());
        UserPrompt::setUnattended(false);
        EXPECT_EQ(asked.size(), 1u) << "an unattended run asks no handler";
        EXPECT_EQ(
            messages.messages(), QStringList { "Unattended, cancelled the colour chooser: Item Color" });
    }
    // Without a handler the real dialog shows the request and answers with the user's choice.
    struct Case
    {
        const char* name;
        bool accept;
        QColor answer;
    };
    // The lambda below sets the same new colour in both cases. Only an accepted dialog may return
    // it; the cancelled one has to give an invalid colour, not the initial one.
    const Case cases[] = {
        { "chosen", true, QColor(200, 100, 50) },
        { "cancelled", false, QColor() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a valid colour that no case expects, so the cancelled case passes only if the
        // call really returns an invalid one.
        QColor chosen(Qt::green);
        QString shown;
        EXPECT_TRUE(withModalDialog([&request, &chosen] { chosen = UserPrompt::chooseColor(request); },
            [&c, &shown](QDialog& dialog) {
                auto* chooser = qobject_cast<QColorDialog*>(&dialog);
                ASSERT_NE(chooser, nullptr);
                // Read before the colour is changed, so it shows what the request set: 10, 20, 30
                // is 0a, 14, 1e in hexadecimal.
                shown = QStringLiteral("%1 %2 %3")
                            .arg(chooser->windowTitle(), chooser->currentColor().name(),
                                chooser->testOption(QColorDialog::ShowAlphaChannel) ? "alpha" : "opaque");
                chooser->setCurrentColor(QColor(200, 100, 50));
                if (c.accept)
                    chooser->accept();
                else
                    chooser->reject();
            }));
        EXPECT_EQ(shown, QStringLiteral("Item Color #0a141e alpha"));
        EXPECT_EQ(chosen, c.answer);
    }
}
