#pragma once

#include <QVariant>

#include <utility>

namespace QXlsx {

// One cell as the sheet stores it: a number (double), a text (shared, inline or a formula's text
// result), a bool, an error text such as "#DIV/0!", or no value at all (a styled, empty cell). A
// formula cell holds the result cached in the file.
class Cell
{
public:
    explicit Cell(QVariant value = QVariant())
        : content(std::move(value))
    {
    }

    QVariant value() const { return content; }

private:
    QVariant content;
};

} // namespace QXlsx
