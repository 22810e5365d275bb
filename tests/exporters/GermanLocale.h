#pragma once

#include <QLocale>

#include <clocale>
#include <locale>
#include <string>

// The C, C++ and Qt default locales German (decimal comma) while it lives; ok() is false when the
// machine lacks de_DE.UTF-8 (scripts/install-deps generates it).
class GermanLocale
{
public:
    GermanLocale()
        : cLocale(std::setlocale(LC_ALL, nullptr))
    {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            return;
        previousStd = std::locale::global(std::locale("de_DE.UTF-8"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        active = true;
    }
    ~GermanLocale()
    {
        if (!active)
            return;
        QLocale::setDefault(previousQt);
        std::locale::global(previousStd);
        std::setlocale(LC_ALL, cLocale.c_str());
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    bool ok() const { return active; }

private:
    std::string cLocale;
    std::locale previousStd;
    QLocale previousQt;
    bool active = false;
};
