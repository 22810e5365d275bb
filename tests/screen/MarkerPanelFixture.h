#pragma once

#include "core/database/TcontrolPoint.h"
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "ui/screen/widgets/MarkerImportWidget.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Answers the next modal dialog or popup menu once it is up (a dialog's exec() or a menu's exec()
// blocks the test); whatever is still open after 10 s is closed so a test cannot hang.
class NextModal
{
public:
    explicit NextModal(std::function<void(QWidget*)> act)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, act] {
            QWidget* modal = QApplication::activePopupWidget();
            if (!modal)
                modal = QApplication::activeModalWidget();
            if (done || !modal)
                return;
            if (!QApplication::activePopupWidget() && QApplication::activeWindow() != modal) {
                QApplication::setActiveWindow(modal);
                return;
            }
            done = true;
            poll.stop();
            act(modal);
        });
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        poll.start(10);
        guard.start(10000);
    }
    bool answered() const { return done; }

private:
    QTimer poll;
    QTimer guard;
    bool done = false;
};

// Points whose coordinates the table's two decimals cannot show exactly.
inline std::vector<TcontrolPoint> finePoints(int count)
{
    std::vector<TcontrolPoint> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TcontrolPoint& point = points[static_cast<size_t>(i)];
        point.code = 100 + i;
        point.name = "P" + std::to_string(i);
        point.x = 1.23456 + i;
        point.y = -7.65432 * i;
        point.z = 1000.00049 + 0.001 * i;
    }
    return points;
}

// finePoints carrying the given codes.
inline std::vector<TcontrolPoint> withCodes(const std::vector<int>& codes)
{
    std::vector<TcontrolPoint> points = finePoints(static_cast<int>(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i)
        points[i].code = codes[i];
    return points;
}

inline std::vector<int> codesOf(const std::vector<TcontrolPoint>& points)
{
    std::vector<int> codes;
    for (const TcontrolPoint& point : points)
        codes.push_back(point.code);
    return codes;
}

// Answers every number question with the next value of `answers` (none left: cancelled) and records
// title, label, default and range.
struct NumberAnswers
{
    explicit NumberAnswers(std::vector<std::optional<double>> values)
        : answers(std::move(values))
        , handler([this](const UserPrompt::NumberRequest& request) -> std::optional<double> {
            asked << QStringLiteral("%1|%2|%3|%4..%5")
                         .arg(request.title, request.label)
                         .arg(request.value)
                         .arg(request.minimum)
                         .arg(request.maximum);
            if (asked.size() > static_cast<int>(answers.size()))
                return std::nullopt;
            return answers[static_cast<size_t>(asked.size() - 1)];
        })
    {
    }
    std::vector<std::optional<double>> answers;
    QStringList asked;
    UserPrompt::ScopedNumberHandler handler;
};

// Records every box as "title|text" and answers it Ok.
struct RecordedBoxes
{
    RecordedBoxes()
        : handler([this](const UserPrompt::Request& request) {
            texts << request.title + QLatin1Char('|') + request.text;
            return UserPrompt::Ok;
        })
    {
    }
    QStringList texts;
    UserPrompt::ScopedHandler handler;
};

// Clicks row `row` of the panel's table as a user would (Ctrl held to add to the selection).
inline void clickRow(MarkerImportWidget& panel, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTableView* view = formChild<QTableView>(panel, "pointsTableView");
    const QRect cell = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// A point as exact text, so lists compare in one assertion and print readably.
inline std::string pointText(const TcontrolPoint& point)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s#%d(%.17g, %.17g, %.17g)%s", point.name.c_str(), point.code, point.x,
        point.y, point.z, point.newPoint ? " new" : "");
    return text;
}

inline std::vector<std::string> pointTexts(const std::vector<TcontrolPoint>& points)
{
    std::vector<std::string> texts;
    for (const TcontrolPoint& point : points)
        texts.push_back(pointText(point));
    return texts;
}
