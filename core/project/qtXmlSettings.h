#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <cstdint>
#include <vector>

class QLoggingCategory;

// The XML settings store: a DOM document with a cursor through which every settings object of the
// system reads and writes itself. Tag paths are split at ":"; values are element text; numbers are
// written and parsed independently of the locale.
class qtXmlSettings
{
public:
    // A logging category as Q_DECLARE_LOGGING_CATEGORY declares it (lcProject, lcGeometry, ...).
    using CategoryFunction = const QLoggingCategory& (*)();

    // Bounds on what loadFile accepts (the root element is at depth 1).
    static constexpr int kMaxNestingDepth = 256;
    static constexpr qint64 kMaxInflatedBytes = qint64(256) << 20;

    qtXmlSettings();
    ~qtXmlSettings();

    void CreateDocument(const QString& rootName, const QString& version);
    // A file from elsewhere may be hostile: documents nested deeper than kMaxNestingDepth or declaring
    // entities, and compressed content beyond kMaxInflatedBytes, fail the load before a tree is built.
    bool loadFile(const QString& path, bool compressed, bool tryOtherForm = false);
    // Why loadFile refuses these bytes as a plain document, with line and column ("elements nested deeper
    // than 256 at line 3, column 5"); empty when they are one. Within the same bounds, so a hostile
    // file cannot exhaust the stack of whoever asks.
    static QString plainDocumentProblem(const QByteArray& bytes);
    // Writes atomically: the previous file stays untouched unless the whole new content was written.
    // Always UTF-8, declared as such, whatever encoding the loaded file declared. On failure `reason`,
    // when given, receives the system's reason. Temporaries an interrupted save left beside the file go.
    bool saveFile(const QString& path, bool compressed, QString* reason = nullptr);

    // Inside an element for as long as it lives, and back at the element and depth it started from when
    // it goes, however the scope is left; false, with the cursor unmoved, when there was none to enter.
    class Scope
    {
    public:
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();
        explicit operator bool() const { return entered; }
        // The element entered; null when none was.
        const QDomElement& element() const { return inside; }

    private:
        friend class qtXmlSettings;
        Scope(qtXmlSettings& settings, const QDomElement& parent, int32_t parentLevel, bool entered);
        qtXmlSettings& settings;
        const QDomElement parent;
        const int32_t parentLevel;
        const bool entered;
        const QDomElement inside;
    };
    // The guarded forms of pushTag, pushNewTag and pushGroup: `if (auto scope = settings.enter("tag")) ...`.
    [[nodiscard]] Scope enter(const QString& tag, int which = 0);
    [[nodiscard]] Scope enterNew(const QString& tag);
    [[nodiscard]] Scope enterGroup(const QString& tag);
    // Back at the root element, as after loading.
    void toRoot();

    bool pushTag(const QString& tag, int which = 0);
    // Appends an empty child element of that name and enters it, however many siblings it has.
    QDomElement pushNewTag(const QString& tag);
    // Enters each child element named tag in document order and calls visit(index, element) inside
    // it, back at the current element afterwards; returns how many there were. One pass over the
    // siblings, where pushTag(tag, i) for every i walks them again for each element.
    template <typename Visit> int forEachTag(const QString& tag, Visit visit);
    // Appends an empty child element of that name when there is none; an existing one keeps its content.
    void ensureTag(const QString& tag);
    // Enters the first child element of that name, appending an empty one first when there is none.
    bool pushGroup(const QString& tag);
    int popTag();
    // Removes the element the path names below the current element (the index-th match of the first
    // part, the first of each later part); nothing when a part is missing. The cursor stays.
    void removeTag(const QString& path, int index);
    void clear();

    bool tagExists(const QString& tag, int which = 0) const;
    int getNumTags(const QString& tag) const;
    bool readTag(const QString& tag, QDomElement& element, int which = 0) const;
    QDomElement getElementForAttribute(const QString& tag, int which = 0) const;
    static QDomNode childElement(const QDomNode& parent, const QString& name, int n);

    int getValue(const QString& tag, int defaultValue, int which = 0) const;
    double getValue(const QString& tag, double defaultValue, int which = 0) const;
    QString getValue(const QString& tag, const QString& defaultValue, int which = 0) const;
    QString getValue(const QString& tag, const char* defaultValue, int which = 0) const;
    std::vector<int> getValue(const QString& tag, const std::vector<int>& defaultValue, int which = 0) const;
    std::vector<bool> getValue(
        const QString& tag, const std::vector<bool>& defaultValue, int which = 0) const;
    std::vector<double> getValue(const QString& tag, std::vector<double> defaultValue, int which = 0) const;

    int writeTag(const QString& tag, const QString& text, int which = 0);

    int setValue(const QString& tag, const QString& value, int which = 0);
    int setValue(const QString& tag, const char* value, int which = 0);
    int setValue(const QString& tag, int value, int which = 0);
    int setValue(const QString& tag, unsigned int value, int which = 0);
    int setValue(const QString& tag, long value, int which = 0);
    int setValue(const QString& tag, unsigned long value, int which = 0);
    int setValue(const QString& tag, long long value, int which = 0);
    int setValue(const QString& tag, bool value, int which = 0);
    int setValue(const QString& tag, float value, int which = 0);
    int setValue(const QString& tag, double value, int which = 0);
    int setValue(const QString& tag, const std::vector<int>& values, int which = 0);
    int setValue(const QString& tag, const std::vector<bool>& values, int which = 0);
    int setValue(const QString& tag, const std::vector<double>& values, int which = 0);

    bool setAttribute(const QString& tag, const QString& name, int value, int which = 0);
    bool setAttribute(const QString& tag, const QString& name, double value, int which = 0);
    int getAttribute(const QString& tag, const QString& name, int defaultValue, int which = 0) const;
    double getAttribute(const QString& tag, const QString& name, double defaultValue, int which = 0) const;

    // The number in the element tag (or in its attribute name), or fallback when it lies outside
    // [minimum, maximum], a NaN included: a file from elsewhere must not make its reader allocate
    // without bound. Each fallback for a value found is one warning in category, naming owner, the
    // key and the text found; a missing element or attribute gives fallback silently.
    int getBoundedValue(const QString& tag, int fallback, int minimum, int maximum, CategoryFunction category,
        const QString& owner) const;
    double getBoundedValue(const QString& tag, double fallback, double minimum, double maximum,
        CategoryFunction category, const QString& owner) const;
    int getBoundedAttribute(const QString& tag, const QString& name, int fallback, int minimum, int maximum,
        CategoryFunction category, const QString& owner) const;
    // The whitespace-separated integers in the element tag, or fallback when one of them lies outside
    // [minimum, maximum] (warned as above); a list of another length than fallback gives it silently.
    std::vector<int> getBoundedValue(const QString& tag, const std::vector<int>& fallback, int minimum,
        int maximum, CategoryFunction category, const QString& owner) const;

    // The number forms every file of the system uses; shared with code that formats numbers itself.
    static QString formatDouble(double value); // %g, 6 significant digits, "." as decimal point
    static int parseInt(const QString& text); // through single precision, truncated; non-numeric gives 0
    static double parseDouble(const QString& text);

    QDomDocument document;
    QDomElement root;
    QDomElement current;
    int32_t level = 0;
    QString separator = QStringLiteral(":");

private:
    QDomElement walk(const QString& tag, int which) const;
    // The text before the first separator; the tag itself, uncopied, when it holds none.
    QString firstComponent(const QString& tag) const;
    // The text of the element the path walk reaches; false when it is missing or its text is empty.
    bool readText(const QString& tag, int which, QString& text) const;
};

template <typename Visit> int qtXmlSettings::forEachTag(const QString& tag, Visit visit)
{
    const QString name = firstComponent(tag);
    const QDomElement parent = current;
    const int32_t parentLevel = level;
    const Scope back(*this, parent, parentLevel, false); // a visitor that throws leaves no cursor behind
    int count = 0;
    for (QDomElement e = parent.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name)) {
        current = e;
        level = parentLevel + 1;
        visit(count++, e);
        current = parent;
        level = parentLevel;
    }
    return count;
}
