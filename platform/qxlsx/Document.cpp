#include "platform/qxlsx/Document.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <algorithm>
#include <functional>

namespace QXlsx {
namespace {

// No part of a sheet of survey points comes near this; a bomb stops here instead of filling memory.
constexpr qint64 kMaxPartBytes = 64 * 1024 * 1024;
// An empty cell takes four bytes of XML but a hundred in memory, and every open element costs the
// XML reader too: without these bounds a part within kMaxPartBytes still fills gigabytes.
constexpr int kMaxCells = 1 << 20;
constexpr int kMaxDepth = 64;
// Qt's XML reader compares each attribute of an element with every one before it, so a few tags of
// many attributes keep it busy for an hour; no element of a workbook has more than a few dozen.
constexpr int kMaxAttributes = 64;
const char* const kNoDoctype = "document type declarations are not accepted";

// The zip container of the workbook; parts are named by their path inside it.
class Package
{
public:
    explicit Package(const QString& file)
        : zip(unzOpen64(QFile::encodeName(file).constData()))
    {
    }
    ~Package()
    {
        if (zip)
            unzClose(zip);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool isOpen() const { return zip != nullptr; }

    // The inflated part; false, with the reason, when it is missing, damaged or too large. The
    // sizes in the zip's headers are not trusted: the bound is checked while inflating.
    bool read(const QString& part, QByteArray& bytes, QString& problem, bool* missing = nullptr)
    {
        bytes.clear();
        if (missing)
            *missing = false;
        // Part names are case-insensitive in the package format.
        if (unzLocateFile(zip, part.toUtf8().constData(), 2) != UNZ_OK) {
            if (missing)
                *missing = true;
            problem = QStringLiteral("the part %1 is missing").arg(part);
            return false;
        }
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
            || (info.flag & 1) != 0 || unzOpenCurrentFile(zip) != UNZ_OK) {
            problem = QStringLiteral("the part %1 cannot be opened").arg(part);
            return false;
        }
        char chunk[65536];
        int got = 0;
        while ((got = unzReadCurrentFile(zip, chunk, sizeof(chunk))) > 0) {
            if (bytes.size() + got > kMaxPartBytes) {
                unzCloseCurrentFile(zip);
                bytes.clear();
                problem = QStringLiteral("the part %1 inflates beyond %2 bytes").arg(part).arg(kMaxPartBytes);
                return false;
            }
            bytes.append(chunk, got);
        }
        // A CRC mismatch shows only when the part is closed after the last byte.
        if (unzCloseCurrentFile(zip) != UNZ_OK || got < 0) {
            bytes.clear();
            problem = QStringLiteral("the part %1 is damaged").arg(part);
            return false;
        }
        return true;
    }

private:
    unzFile zip;
};

// Why the part may not reach the XML reader: a document type declaration (where entity bombs and
// external entities live) or a tag of more than kMaxAttributes quoted values; empty when neither.
// Comments, processing instructions and character data are passed over whole, as the reader does.
QString markupProblem(const QByteArray& part)
{
    // The reader also takes UTF-16, which XML begins with a byte-order mark; the markup is checked
    // in UTF-8, where no quote or bracket hides in a wider code unit.
    QByteArray bytes = part;
    if (part.contains('\0')) {
        QTextCodec* const codec = QTextCodec::codecForUtfText(part, nullptr);
        if (!codec || codec->mibEnum() == 106) // 106: UTF-8, whose XML holds no NUL
            return QStringLiteral("the part is neither UTF-8 nor UTF-16 text");
        bytes = codec->toUnicode(part).toUtf8();
    }
    const char* const data = bytes.constData();
    const int size = bytes.size();
    const auto at = [&](int i, const char* text) { return qstrncmp(data + i, text, qstrlen(text)) == 0; };
    for (int i = bytes.indexOf('<'); i >= 0; i = bytes.indexOf('<', i)) {
        if (at(i, "<!DOCTYPE"))
            return QString::fromLatin1(kNoDoctype);
        const char* end = at(i, "<!--") ? "-->" : at(i, "<![CDATA[") ? "]]>" : at(i, "<?") ? "?>" : nullptr;
        if (end) {
            i = bytes.indexOf(end, i + 2);
            if (i < 0)
                break;
            continue;
        }
        int values = 0;
        for (++i; i < size && data[i] != '>'; ++i) {
            if (data[i] != '"' && data[i] != '\'')
                continue;
            i = bytes.indexOf(data[i], i + 1);
            if (i < 0)
                return QString();
            if (++values > kMaxAttributes)
                return QStringLiteral("a tag holds more than %1 attributes").arg(kMaxAttributes);
        }
    }
    return QString();
}

// Counts the start element the reader stands on into `depth`; false, with the error raised, past
// kMaxDepth.
bool enter(QXmlStreamReader& xml, int& depth)
{
    if (++depth <= kMaxDepth)
        return true;
    xml.raiseError(QStringLiteral("elements nest deeper than %1").arg(kMaxDepth));
    return false;
}

// skipCurrentElement, bounded in depth.
void skipElement(QXmlStreamReader& xml)
{
    int depth = 1;
    while (depth > 0 && !xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement())
            enter(xml, depth);
        else if (xml.isEndElement())
            --depth;
    }
}

// Hands the reader to `start` at each start element of the part; false, with the reason, when the
// part is missing, damaged or no acceptable XML. A document type declaration has no business in a
// part and is where entity bombs and external entities live, so it is refused outright.
bool walkPart(Package& package, const QString& part, const std::function<void(QXmlStreamReader&)>& start,
    QString& problem, bool* missing = nullptr)
{
    QByteArray bytes;
    if (!package.read(part, bytes, problem, missing))
        return false;
    const QString refused = markupProblem(bytes);
    if (!refused.isEmpty()) {
        problem = QStringLiteral("%1: %2").arg(part, refused);
        return false;
    }
    QXmlStreamReader xml(bytes);
    int depth = 0;
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.tokenType() == QXmlStreamReader::DTD) {
            xml.raiseError(QString::fromLatin1(kNoDoctype));
        } else if (xml.isStartElement() && enter(xml, depth)) {
            start(xml);
            if (xml.isEndElement()) // `start` read the element to its end
                --depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    if (!xml.hasError())
        return true;
    problem = QStringLiteral("%1, line %2: %3").arg(part).arg(xml.lineNumber()).arg(xml.errorString());
    return false;
}

// The relationship id of an element ("r:id" in whatever namespace the prefix stands for).
QString relationshipId(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
            return attribute.value().toString();
    return QString();
}

struct Relationship
{
    QString type;
    QString target;
};

// The relationships of a part, by id; targets resolved to paths inside the package.
bool readRelationships(Package& package, const QString& part, const QString& folder,
    QMap<QString, Relationship>& relationships, QString& problem)
{
    bool missing = false;
    const bool read = walkPart(
        package, part,
        [&](QXmlStreamReader& xml) {
            if (xml.name() != QLatin1String("Relationship"))
                return;
            const QXmlStreamAttributes attributes = xml.attributes();
            QString target = attributes.value(QLatin1String("Target")).toString();
            target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folder + target;
            relationships.insert(attributes.value(QLatin1String("Id")).toString(),
                { attributes.value(QLatin1String("Type")).toString(), QDir::cleanPath(target) });
        },
        problem, &missing);
    if (read || !missing)
        return read;
    problem.clear(); // a part without relationships has no file for them
    return true;
}

QString folderOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relationshipsOf(const QString& part)
{
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(folderOf(part).size())
        + QStringLiteral(".rels");
}

// The text of a string item (<si> or <is>): its runs joined, phonetic hints left out. The reader
// stands on the item's start element and ends on its end element.
QString readStringItem(QXmlStreamReader& xml)
{
    QString text;
    int phonetic = 0;
    int depth = 0; // elements open inside the item
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText();
            else if (enter(xml, depth) && xml.name() == QLatin1String("rPh"))
                ++phonetic;
        } else if (xml.isEndElement()) {
            if (depth == 0) // an item of the same name inside must not end this one
                break;
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    return text;
}

bool readSharedStrings(Package& package, const QString& part, QStringList& strings, QString& problem)
{
    return walkPart(
        package, part,
        [&](QXmlStreamReader& xml) {
            if (xml.name() == QLatin1String("si"))
                strings.append(readStringItem(xml));
        },
        problem);
}

// "B12" as row 12, column 2; false for anything else or beyond XFD1048576.
bool parseReference(const QStringRef& reference, int& row, int& column)
{
    row = 0;
    column = 0;
    int i = 0;
    for (; i < reference.size() && reference.at(i).isLetter(); ++i) {
        const ushort letter = reference.at(i).toUpper().unicode();
        if (letter < 'A' || letter > 'Z')
            return false;
        column = column * 26 + (letter - 'A' + 1);
        if (column > Document::maxColumn)
            return false;
    }
    if (i == 0 || i == reference.size())
        return false;
    for (; i < reference.size(); ++i) {
        const ushort digit = reference.at(i).unicode();
        if (digit < '0' || digit > '9')
            return false;
        row = row * 10 + (digit - '0');
        if (row > Document::maxRow)
            return false;
    }
    return row >= 1;
}

QVariant cellValue(const QString& type, const QString& text, bool hasValue, const QStringList& strings,
    QXmlStreamReader& xml)
{
    if (!hasValue)
        return QVariant();
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = text.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= strings.size()) {
            xml.raiseError(QStringLiteral("shared string %1 out of range").arg(text));
            return QVariant();
        }
        return strings.at(index);
    }
    if (type == QLatin1String("b"))
        return QVariant(text.trimmed() == QLatin1String("1") || text.trimmed() == QLatin1String("true"));
    if (type == QLatin1String("str") || type == QLatin1String("inlineStr") || type == QLatin1String("e")
        || type == QLatin1String("d"))
        return text;
    bool ok = false;
    const double number = text.toDouble(&ok); // always the C locale
    return ok ? QVariant(number) : QVariant(text);
}

// One <c> element at the place its reference names, or after the cell before it in its row.
void readCell(QXmlStreamReader& xml, int& row, int& column, const QStringList& strings,
    QHash<qint64, std::shared_ptr<Cell>>& cells)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    const QStringRef reference = attributes.value(QLatin1String("r"));
    if (reference.isEmpty())
        ++column;
    else if (!parseReference(reference, row, column))
        return xml.raiseError(QStringLiteral("cell reference %1 out of range").arg(reference.toString()));
    if (row < 1 || column < 1 || column > Document::maxColumn)
        return xml.raiseError(QStringLiteral("cell without a place in the sheet"));
    const QString type = attributes.value(QLatin1String("t")).toString();
    QString text;
    bool hasValue = false;
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("v")) {
                text = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
                text = readStringItem(xml);
                hasValue = true;
            } else {
                skipElement(xml); // the formula and extensions
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            break;
        }
    }
    const QVariant value = cellValue(type, text, hasValue, strings, xml);
    cells.insert(qint64(row) * (Document::maxColumn + 1) + column, std::make_shared<Cell>(value));
    if (cells.size() > kMaxCells)
        xml.raiseError(QStringLiteral("the sheet holds more than %1 cells").arg(kMaxCells));
}

bool readSheet(Package& package, const QString& part, const QStringList& strings,
    QHash<qint64, std::shared_ptr<Cell>>& cells, QString& problem)
{
    int row = 0;
    int column = 0;
    return walkPart(
        package, part,
        [&](QXmlStreamReader& xml) {
            if (xml.name() == QLatin1String("row")) {
                const QStringRef number = xml.attributes().value(QLatin1String("r"));
                bool ok = true;
                row = number.isEmpty() ? row + 1 : number.toInt(&ok);
                if (!ok || row < 1 || row > Document::maxRow)
                    xml.raiseError(QStringLiteral("row %1 out of range").arg(number.toString()));
                column = 0;
            } else if (xml.name() == QLatin1String("c")) {
                readCell(xml, row, column, strings, cells);
            }
        },
        problem);
}

// The worksheet part shown first: the workbook's active tab, else its first sheet.
bool readWorkbook(
    Package& package, const QString& workbook, QString& sheet, QString& sharedStrings, QString& problem)
{
    QMap<QString, Relationship> relationships;
    if (!readRelationships(package, relationshipsOf(workbook), folderOf(workbook), relationships, problem))
        return false;
    QStringList sheets;
    int activeTab = -1;
    const bool read = walkPart(
        package, workbook,
        [&](QXmlStreamReader& xml) {
            if (xml.name() == QLatin1String("workbookView") && activeTab < 0) {
                const QStringRef tab = xml.attributes().value(QLatin1String("activeTab"));
                activeTab = tab.isEmpty() ? 0 : tab.toInt();
            } else if (xml.name() == QLatin1String("sheet")) {
                sheets.append(relationshipId(xml.attributes()));
            }
        },
        problem);
    if (!read)
        return false;
    if (sheets.isEmpty()) {
        problem = QStringLiteral("the workbook has no sheet");
        return false;
    }
    const QString id = sheets.value(activeTab >= 0 && activeTab < sheets.size() ? activeTab : 0);
    if (!relationships.contains(id)) {
        problem = QStringLiteral("the sheet %1 has no part").arg(id);
        return false;
    }
    sheet = relationships.value(id).target;
    for (const Relationship& relationship : relationships)
        if (relationship.type.endsWith(QLatin1String("/sharedStrings")))
            sharedStrings = relationship.target;
    return true;
}

// The workbook part named by the package's relationships; the usual place when they name none.
QString workbookPart(Package& package, QString& problem)
{
    QMap<QString, Relationship> relationships;
    if (readRelationships(package, QStringLiteral("_rels/.rels"), QString(), relationships, problem))
        for (const Relationship& relationship : relationships)
            if (relationship.type.endsWith(QLatin1String("/officeDocument")))
                return relationship.target;
    problem.clear();
    return QStringLiteral("xl/workbook.xml");
}

} // namespace

Document::Document(const QString& name)
{
    Package package(name);
    if (!package.isOpen()) {
        problem = QStringLiteral("not a zip file");
        return;
    }
    QString sheet;
    QString sharedStrings;
    QStringList strings;
    const QString workbook = workbookPart(package, problem);
    if (!readWorkbook(package, workbook, sheet, sharedStrings, problem)
        || (!sharedStrings.isEmpty() && !readSharedStrings(package, sharedStrings, strings, problem))
        || !readSheet(package, sheet, strings, cells, problem)) {
        cells.clear();
        return;
    }
    loaded = true;
    if (cells.isEmpty())
        return;
    int top = Document::maxRow, left = Document::maxColumn, bottom = 1, right = 1;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        const int row = int(it.key() / (maxColumn + 1));
        const int column = int(it.key() % (maxColumn + 1));
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        left = std::min(left, column);
        right = std::max(right, column);
    }
    bounds = CellRange(top, left, bottom, right);
}

Document::~Document() = default;

std::shared_ptr<Cell> Document::cellAt(int row, int column) const
{
    if (row < 1 || row > maxRow || column < 1 || column > maxColumn)
        return nullptr;
    return cells.value(qint64(row) * (maxColumn + 1) + column);
}

} // namespace QXlsx
