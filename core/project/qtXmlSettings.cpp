#include "qtXmlSettings.h"

#include "AtomicFile.h"
#include "Helpers.h"
#include "Logging.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QXmlInputSource>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// Inverse of qCompress's framing (4-byte big-endian length, then a zlib stream). Unlike qUncompress
// it stays silent on damaged data: a damaged project file is an expected case the caller handles.
// Output stops at kMaxInflatedBytes (tooLarge set): a few hundred kilobytes of stream can inflate
// to gigabytes, and parsing needs several times that again.
QByteArray uncompressFramed(const QByteArray& data, bool& tooLarge)
{
    tooLarge = false;
    if (data.size() <= 4)
        return QByteArray();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const quint32 expected = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8)
        | quint32(bytes[3]);

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    stream.next_in = const_cast<Bytef*>(bytes + 4);
    stream.avail_in = uInt(data.size() - 4);

    // The length field is only a hint: plain text read as compressed must not make us allocate a
    // gigabyte up front, so start at most at a generous multiple of the input and grow. One byte
    // of room beyond the bound tells a stream that exceeds it from one that just fits.
    const qint64 capacity = qtXmlSettings::kMaxInflatedBytes + 1;
    const quint32 hintCap = quint32(qMin<qint64>(qint64(data.size()) * 16 + 65536, 64 << 20));
    QByteArray out;
    out.resize(int(qBound<quint32>(1, expected, hintCap)));
    int produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == out.size()) {
            if (out.size() >= capacity)
                break;
            out.resize(int(qMin<qint64>(qint64(out.size()) * 2, capacity)));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(out.size() - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - int(stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_out == 0)
            result = Z_OK; // output full: grow and go on
    }
    inflateEnd(&stream);
    tooLarge = produced > qtXmlSettings::kMaxInflatedBytes;
    if (result != Z_STREAM_END || tooLarge)
        return QByteArray();
    out.truncate(produced);
    return out;
}

// One past the end of the construct whose terminator is searched from `from`; the end of the text
// when it is not closed, where the parser stops as well.
int skipPast(const QString& text, int from, QLatin1String terminator)
{
    const int at = text.indexOf(terminator, from);
    return at < 0 ? text.size() : at + terminator.size();
}

// One past the quote that closes the literal opened at `at`.
int skipLiteral(const QString& text, int at)
{
    const int close = text.indexOf(text.at(at), at + 1);
    return close < 0 ? text.size() : close + 1;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

enum class Markup { Accepted, TooDeep, DeclaresEntities };

// Walks a document type declaration from its "<!DOCTYPE"; returns one past its end. Quotes in it
// only ever delimit literals, so skipping those keeps the walk in step with the parser.
int skipDoctype(const QString& text, int i, Markup& verdict)
{
    bool inSubset = false;
    for (i += 9; i < text.size();) {
        const QStringRef rest = text.midRef(i);
        if (isQuote(text.at(i)))
            i = skipLiteral(text, i);
        else if (rest.startsWith(QLatin1String("<!--")))
            i = skipPast(text, i + 4, QLatin1String("-->"));
        else if (rest.startsWith(QLatin1String("<?")))
            i = skipPast(text, i + 2, QLatin1String("?>"));
        else if (rest.startsWith(QLatin1String("<!ENTITY"))) {
            verdict = Markup::DeclaresEntities;
            return i;
        } else if (text.at(i) == QLatin1Char('[') || text.at(i) == QLatin1Char(']'))
            inSubset = text.at(i++) == QLatin1Char('[');
        else if (text.at(i++) == QLatin1Char('>') && !inSubset)
            return i;
    }
    return i;
}

// Checks the markup before the DOM is built: Qt's parser and the node tree recurse once per
// element level, so 50,000 nested elements overflow the stack. The walk follows the markup of a
// well-formed document exactly, and the parser builds nothing past its first error, so no nesting
// can hide from it. Entity declarations are refused: an entity's text is expanded as markup, and
// settings files never declare one. offset receives where a refused document goes wrong.
Markup checkMarkup(const QString& text, int& offset)
{
    int depth = 0;
    Markup verdict = Markup::Accepted;
    for (int i = text.indexOf(QLatin1Char('<')); i >= 0; i = text.indexOf(QLatin1Char('<'), i)) {
        const QStringRef rest = text.midRef(i);
        offset = i;
        if (rest.startsWith(QLatin1String("<!--")))
            i = skipPast(text, i + 4, QLatin1String("-->"));
        else if (rest.startsWith(QLatin1String("<![CDATA[")))
            i = skipPast(text, i + 9, QLatin1String("]]>"));
        else if (rest.startsWith(QLatin1String("<?")))
            i = skipPast(text, i + 2, QLatin1String("?>"));
        else if (rest.startsWith(QLatin1String("<!DOCTYPE"))) {
            i = skipDoctype(text, i, verdict);
            if (verdict != Markup::Accepted) {
                offset = i;
                return verdict;
            }
        } else if (rest.startsWith(QLatin1String("</"))) {
            depth = std::max(0, depth - 1);
            i = skipPast(text, i + 2, QLatin1String(">"));
        } else if (i + 1 < text.size()
            && (text.at(i + 1).isLetter() || text.at(i + 1) == QLatin1Char('_')
                || text.at(i + 1) == QLatin1Char(':') || text.at(i + 1).unicode() > 0x7f)) {
            // A start tag: '>' and "/>" may stand inside its quoted attribute values.
            int end = i + 1;
            while (end < text.size() && text.at(end) != QLatin1Char('>'))
                end = isQuote(text.at(end)) ? skipLiteral(text, end) : end + 1;
            if (depth + 1 > qtXmlSettings::kMaxNestingDepth)
                return Markup::TooDeep; // an empty element is a level of its own, too
            if (text.at(end - 1) != QLatin1Char('/'))
                ++depth;
            i = end + 1;
        } else
            ++i;
    }
    return Markup::Accepted;
}

bool parseInto(QDomDocument& document, const QByteArray& bytes, QString* error, int* line, int* column)
{
    // Decoded once as the parser would decode the bytes (byte-order mark, declared encoding, UTF-8
    // for an unknown one), so the markup check sees the very text the parser reads.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source;
    source.setData(bytes);
    const QString text = source.data();
    QT_WARNING_POP

    int offset = 0;
    const Markup verdict = checkMarkup(text, offset);
    if (verdict != Markup::Accepted) {
        *error = verdict == Markup::TooDeep
            ? QStringLiteral("elements nested deeper than %1").arg(qtXmlSettings::kMaxNestingDepth)
            : QStringLiteral("entity declarations are not accepted");
        const int lineStart = offset == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), offset - 1) + 1;
        *line = text.leftRef(offset).count(QLatin1Char('\n')) + 1;
        *column = offset - lineStart + 1;
        return false;
    }
    return document.setContent(text, false, error, line, column);
}

// The serialiser writes UTF-8 whatever encoding a loaded file declared; a declaration naming
// another one would make the saved file read back garbled, or not at all.
void declareUtf8(QDomDocument& document)
{
    if (document.isNull())
        return;
    const QString declaration = QStringLiteral("version='1.0' encoding='UTF-8'");
    QDomNode first = document.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml")) {
        if (first.nodeValue() != declaration)
            first.setNodeValue(declaration);
        return;
    }
    document.insertBefore(document.createProcessingInstruction(QStringLiteral("xml"), declaration), first);
}

QStringList splitAtWhiteSpace(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.split(whiteSpace, Qt::KeepEmptyParts);
}

void warnOutside(qtXmlSettings::CategoryFunction category, const QString& owner, const QString& key,
    const QString& text, const QString& minimum, const QString& maximum, const QString& fallback)
{
    qCWarning(category).noquote() << QStringLiteral("%1: %2 \"%3\" is outside %4..%5; using %6")
                                         .arg(owner, key, text, minimum, maximum, fallback);
}

// value when it lies in [minimum, maximum]; otherwise fallback and one warning naming key and text.
template <typename T>
T bounded(T value, const QString& text, const QString& key, T fallback, T minimum, T maximum,
    qtXmlSettings::CategoryFunction category, const QString& owner)
{
    // A NaN fails both comparisons and so lies outside.
    if (value >= minimum && value <= maximum)
        return value;
    warnOutside(category, owner, key, text, QString::number(minimum), QString::number(maximum),
        QString::number(fallback));
    return fallback;
}

std::vector<int> parseIntList(const QString& text)
{
    std::vector<int> values;
    for (const QString& piece : splitAtWhiteSpace(text))
        values.push_back(qtXmlSettings::parseInt(piece));
    return values;
}

} // namespace

qtXmlSettings::qtXmlSettings() = default;

qtXmlSettings::~qtXmlSettings() = default;

void qtXmlSettings::CreateDocument(const QString& rootName, const QString& version)
{
    document = QDomDocument();
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version='1.0' encoding='UTF-8'")));
    root = document.createElement(rootName);
    root.setAttribute(QStringLiteral("version"), version);
    document.appendChild(root);
    current = root;
    level = 0;
}

QString qtXmlSettings::plainDocumentProblem(const QByteArray& bytes)
{
    QDomDocument parsed;
    QString error;
    int line = 0;
    int column = 0;
    if (parseInto(parsed, bytes, &error, &line, &column))
        return QString();
    return QStringLiteral("%1 at line %2, column %3").arg(error).arg(line).arg(column);
}

bool qtXmlSettings::loadFile(const QString& path, bool compressed, bool tryOtherForm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    // Parsed into a fresh document so a failed load leaves the old content usable.
    QDomDocument parsed;
    QString error;
    int line = 0;
    int column = 0;
    bool tooLarge = false;
    auto refuseTooLarge = [&path]() {
        qCWarning(lcProject).noquote()
            << QStringLiteral("%1: the compressed content inflates beyond %2 bytes")
                   .arg(path)
                   .arg(qtXmlSettings::kMaxInflatedBytes);
        return false;
    };
    if (compressed) {
        QByteArray xml = uncompressFramed(bytes, tooLarge);
        if (tooLarge)
            return refuseTooLarge(); // a valid stream, just too big: the plain form cannot help
        if (xml.isEmpty()) {
            if (!tryOtherForm)
                return false;
            xml = bytes;
        }
        if (!parseInto(parsed, xml, &error, &line, &column)) {
            qCDebug(lcProject).noquote() << QStringLiteral("%1").arg(error);
            return false;
        }
    } else if (!parseInto(parsed, bytes, &error, &line, &column)) {
        if (!tryOtherForm) {
            qCDebug(lcProject).noquote() << QStringLiteral("%1 at %2:%3").arg(error).arg(line).arg(column);
            return false;
        }
        const QByteArray xml = uncompressFramed(bytes, tooLarge);
        if (tooLarge)
            return refuseTooLarge();
        if (xml.isEmpty())
            return false;
        if (!parseInto(parsed, xml, &error, &line, &column)) {
            qCDebug(lcProject).noquote() << QStringLiteral("%1").arg(error);
            return false;
        }
    }

    document = parsed;
    root = document.documentElement();
    current = root;
    level = 0;
    return true;
}

bool qtXmlSettings::saveFile(const QString& path, bool compressed, QString* reason)
{
    AtomicFile::removeStaleTemporaries(path);
    // QSaveFile writes beside the target and renames only after a complete write, so a full disk or
    // a crash mid-write never leaves a truncated project file in place of the previous one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // The reason only: callers name the file in their own message.
        qCDebug(lcProject).noquote()
            << QStringLiteral("Failed to open file for writing. %1").arg(file.errorString());
        if (reason)
            *reason = file.errorString();
        return false;
    }
    declareUtf8(document);
    QByteArray bytes = document.toByteArray(1);
    if (compressed)
        bytes = qCompress(bytes);
    // A write shorter than the file's buffer only fills the buffer, and commit() does not notice
    // when flushing it fails: it would rename the empty temporary file over the target. So the
    // buffer is flushed and checked here, while the old file can still be kept.
    errno = 0;
    const bool written = file.write(bytes) == bytes.size() && file.flush()
        && file.error() == QFileDevice::NoError && file.commit();
    // Qt's own text for a failed flush is "Unknown error"; the system's reason says more.
    const int cause = errno;
    if (!written) {
        const QString why = cause != 0 ? qt_error_string(cause) : file.errorString();
        file.cancelWriting();
        qCDebug(lcProject).noquote() << QStringLiteral("Failed to write file %1: %2").arg(path, why);
        if (reason)
            *reason = why;
        return false;
    }
    return true;
}

qtXmlSettings::Scope::Scope(qtXmlSettings& settings, const QDomElement& parent, int32_t parentLevel, bool entered)
    : settings(settings)
    , parent(parent)
    , parentLevel(parentLevel)
    , entered(entered)
    , inside(entered ? settings.current : QDomElement())
{
}

qtXmlSettings::Scope::~Scope()
{
    settings.current = parent;
    settings.level = parentLevel;
}

qtXmlSettings::Scope qtXmlSettings::enter(const QString& tag, int which)
{
    const QDomElement parent = current;
    const int32_t parentLevel = level;
    const bool entered = pushTag(tag, which);
    return Scope(*this, parent, parentLevel, entered);
}

qtXmlSettings::Scope qtXmlSettings::enterNew(const QString& tag)
{
    const QDomElement parent = current;
    const int32_t parentLevel = level;
    pushNewTag(tag);
    return Scope(*this, parent, parentLevel, true);
}

qtXmlSettings::Scope qtXmlSettings::enterGroup(const QString& tag)
{
    const QDomElement parent = current;
    const int32_t parentLevel = level;
    const bool entered = pushGroup(tag);
    return Scope(*this, parent, parentLevel, entered);
}

void qtXmlSettings::toRoot()
{
    current = root;
    level = 0;
}

bool qtXmlSettings::pushTag(const QString& tag, int which)
{
    const QDomElement element = childElement(current, firstComponent(tag), which).toElement();
    if (element.isNull())
        return false;
    current = element;
    ++level;
    return true;
}

QDomElement qtXmlSettings::pushNewTag(const QString& tag)
{
    QDomElement element = document.createElement(tag);
    current.appendChild(element);
    current = element;
    ++level;
    return element;
}

void qtXmlSettings::ensureTag(const QString& tag)
{
    if (!tagExists(tag))
        writeTag(tag, QString(), -1);
}

bool qtXmlSettings::pushGroup(const QString& tag)
{
    ensureTag(tag);
    return pushTag(tag, 0);
}

int qtXmlSettings::popTag()
{
    if (level <= 0) {
        current = document.documentElement();
        level = 0;
        return 0;
    }
    const QDomElement parent = current.parentNode().toElement();
    if (parent.isNull())
        return level;
    current = parent;
    return --level;
}

void qtXmlSettings::clear()
{
    for (QDomNode child = current.firstChild(); !child.isNull(); child = current.firstChild())
        current.removeChild(child);
}

QDomNode qtXmlSettings::childElement(const QDomNode& parent, const QString& name, int n)
{
    // An empty name matches an element of any name, as QDomNode's own lookups do.
    QDomElement element = parent.firstChildElement(name);
    for (int i = 0; i < n && !element.isNull(); ++i)
        element = element.nextSiblingElement(name);
    return element;
}

QString qtXmlSettings::firstComponent(const QString& tag) const
{
    return tag.contains(separator) ? tag.section(separator, 0, 0) : tag;
}

QDomElement qtXmlSettings::walk(const QString& tag, int which) const
{
    // Most tags are single names: no list to split them into.
    if (!tag.contains(separator))
        return childElement(current, tag, which).toElement();
    const QStringList parts = tag.split(separator, Qt::KeepEmptyParts);
    QDomNode node = childElement(current, parts.first(), which);
    for (int i = 1; i < parts.size() && !node.isNull(); ++i)
        node = childElement(node, parts.at(i), 0);
    return node.toElement();
}

bool qtXmlSettings::tagExists(const QString& tag, int which) const
{
    return !walk(tag, which).isNull();
}

int qtXmlSettings::getNumTags(const QString& tag) const
{
    const QString name = firstComponent(tag);
    int count = 0;
    for (QDomElement e = current.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        ++count;
    return count;
}

bool qtXmlSettings::readTag(const QString& tag, QDomElement& element, int which) const
{
    element = walk(tag, which);
    return !element.isNull() && !element.text().isEmpty();
}

bool qtXmlSettings::readText(const QString& tag, int which, QString& text) const
{
    const QDomElement element = walk(tag, which);
    if (element.isNull())
        return false;
    text = element.text();
    return !text.isEmpty();
}

QDomElement qtXmlSettings::getElementForAttribute(const QString& tag, int which) const
{
    return walk(tag, which);
}

QString qtXmlSettings::formatDouble(double value)
{
    return QString::fromStdString(formatGeneral(value));
}

int qtXmlSettings::parseInt(const QString& text)
{
    // Integers go through single precision, so magnitudes beyond 2^24 lose their low digits.
    const float value = text.toFloat();
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return int(value);
}

double qtXmlSettings::parseDouble(const QString& text)
{
    return text.toDouble(); // QString's parser always uses the C locale
}

int qtXmlSettings::getValue(const QString& tag, int defaultValue, int which) const
{
    QString text;
    return readText(tag, which, text) ? parseInt(text) : defaultValue;
}

double qtXmlSettings::getValue(const QString& tag, double defaultValue, int which) const
{
    QString text;
    return readText(tag, which, text) ? parseDouble(text) : defaultValue;
}

QString qtXmlSettings::getValue(const QString& tag, const QString& defaultValue, int which) const
{
    QString text;
    return readText(tag, which, text) ? text : defaultValue;
}

QString qtXmlSettings::getValue(const QString& tag, const char* defaultValue, int which) const
{
    return getValue(tag, QString::fromUtf8(defaultValue), which);
}

std::vector<int> qtXmlSettings::getValue(
    const QString& tag, const std::vector<int>& defaultValue, int which) const
{
    QString text;
    if (!readText(tag, which, text))
        return defaultValue;
    return parseIntList(text);
}

std::vector<bool> qtXmlSettings::getValue(
    const QString& tag, const std::vector<bool>& defaultValue, int which) const
{
    QString text;
    if (!readText(tag, which, text))
        return defaultValue;
    std::vector<bool> values;
    for (const QString& piece : splitAtWhiteSpace(text))
        values.push_back(piece.toFloat() != 0.0f);
    return values;
}

std::vector<double> qtXmlSettings::getValue(
    const QString& tag, std::vector<double> defaultValue, int which) const
{
    QString text;
    if (!readText(tag, which, text))
        return defaultValue;
    text = text.trimmed();
    std::vector<double> values;
    for (const QString& piece : splitAtWhiteSpace(text))
        values.push_back(parseDouble(piece));
    return values;
}

int qtXmlSettings::writeTag(const QString& tag, const QString& text, int which)
{
    if (current.isNull())
        return 0;
    // Most tags are single names: no list to split them into.
    const bool isPath = tag.contains(separator);
    const QStringList parts = isPath ? tag.split(separator, Qt::KeepEmptyParts) : QStringList();
    const int partCount = isPath ? parts.size() : 1;
    const auto part = [&](int i) -> const QString& { return isPath ? parts.at(i) : tag; };
    QDomElement node = current;
    bool created = false;
    for (int i = 0; i < partCount; ++i) {
        const bool appendNew = i == 0 && which == -1;
        QDomElement next
            = appendNew ? QDomElement() : childElement(node, part(i), i == 0 ? which : 0).toElement();
        created = next.isNull();
        if (created) {
            next = document.createElement(part(i));
            node.appendChild(next);
        }
        node = next;
        if (appendNew)
            break;
    }

    if (!created)
        for (QDomNode child = node.firstChild(); !child.isNull(); child = node.firstChild())
            node.removeChild(child);
    // An empty text node would read the same but make the serialiser glue a group's first child
    // to its start tag, breaking the one-space indentation of the file.
    if (!text.isEmpty())
        node.appendChild(document.createTextNode(text));

    // Counts like the long-standing file readers expect: the first element named by the last
    // component, then its following siblings whose name is the whole tag text.
    const QDomNode parent = node.parentNode();
    const QDomElement first = parent.firstChildElement(part(partCount - 1));
    if (first.isNull())
        return 0;
    int count = 1;
    for (QDomElement e = first.nextSiblingElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        ++count;
    return count;
}

int qtXmlSettings::setValue(const QString& tag, const QString& value, int which)
{
    return writeTag(tag, value, which);
}

int qtXmlSettings::setValue(const QString& tag, const char* value, int which)
{
    return writeTag(tag, QString::fromUtf8(value), which);
}

int qtXmlSettings::setValue(const QString& tag, int value, int which)
{
    return writeTag(tag, QString::number(value), which);
}

int qtXmlSettings::setValue(const QString& tag, unsigned int value, int which)
{
    return writeTag(tag, QString::number(value), which);
}

int qtXmlSettings::setValue(const QString& tag, long value, int which)
{
    return writeTag(tag, QString::number(value), which);
}

int qtXmlSettings::setValue(const QString& tag, unsigned long value, int which)
{
    return writeTag(tag, QString::number(value), which);
}

int qtXmlSettings::setValue(const QString& tag, long long value, int which)
{
    return writeTag(tag, QString::number(value), which);
}

int qtXmlSettings::setValue(const QString& tag, bool value, int which)
{
    return writeTag(tag, value ? QStringLiteral("1") : QStringLiteral("0"), which);
}

int qtXmlSettings::setValue(const QString& tag, float value, int which)
{
    return writeTag(tag, formatDouble(double(value)), which);
}

int qtXmlSettings::setValue(const QString& tag, double value, int which)
{
    return writeTag(tag, formatDouble(value), which);
}

int qtXmlSettings::setValue(const QString& tag, const std::vector<int>& values, int which)
{
    QStringList pieces;
    for (int v : values)
        pieces << QString::number(v);
    return writeTag(tag, pieces.join(QLatin1Char(' ')), which) - 1;
}

int qtXmlSettings::setValue(const QString& tag, const std::vector<bool>& values, int which)
{
    QStringList pieces;
    for (bool v : values)
        pieces << (v ? QStringLiteral("1") : QStringLiteral("0"));
    return writeTag(tag, pieces.join(QLatin1Char(' ')), which) - 1;
}

int qtXmlSettings::setValue(const QString& tag, const std::vector<double>& values, int which)
{
    QStringList pieces;
    for (double v : values)
        pieces << formatDouble(v);
    return writeTag(tag, pieces.join(QLatin1Char(' ')), which) - 1;
}

bool qtXmlSettings::setAttribute(const QString& tag, const QString& name, int value, int which)
{
    QDomElement element = walk(tag, which);
    if (element.isNull())
        return false;
    element.setAttribute(name, QString::number(value));
    return true;
}

bool qtXmlSettings::setAttribute(const QString& tag, const QString& name, double value, int which)
{
    QDomElement element = walk(tag, which);
    if (element.isNull())
        return false;
    element.setAttribute(name, formatDouble(value));
    return true;
}

int qtXmlSettings::getAttribute(const QString& tag, const QString& name, int defaultValue, int which) const
{
    // The default takes the same text round trip as a stored value, so both read alike.
    const QDomElement element = walk(tag, which);
    const QString text = !element.isNull() && element.hasAttribute(name) ? element.attribute(name)
                                                                         : QString::number(defaultValue);
    return parseInt(text);
}

double qtXmlSettings::getAttribute(
    const QString& tag, const QString& name, double defaultValue, int which) const
{
    const QDomElement element = walk(tag, which);
    const QString text = !element.isNull() && element.hasAttribute(name) ? element.attribute(name)
                                                                         : formatDouble(defaultValue);
    return parseDouble(text);
}

int qtXmlSettings::getBoundedValue(const QString& tag, int fallback, int minimum, int maximum,
    qtXmlSettings::CategoryFunction category, const QString& owner) const
{
    QString text;
    if (!readText(tag, 0, text))
        return fallback;
    return bounded(parseInt(text), text, tag, fallback, minimum, maximum, category, owner);
}

double qtXmlSettings::getBoundedValue(const QString& tag, double fallback, double minimum, double maximum,
    qtXmlSettings::CategoryFunction category, const QString& owner) const
{
    QString text;
    if (!readText(tag, 0, text))
        return fallback;
    return bounded(parseDouble(text), text, tag, fallback, minimum, maximum, category, owner);
}

int qtXmlSettings::getBoundedAttribute(const QString& tag, const QString& name, int fallback, int minimum,
    int maximum, qtXmlSettings::CategoryFunction category, const QString& owner) const
{
    const QDomElement element = walk(tag, 0);
    if (element.isNull() || !element.hasAttribute(name))
        return fallback;
    const QString text = element.attribute(name);
    return bounded(
        parseInt(text), text, tag + QStringLiteral("/@") + name, fallback, minimum, maximum, category, owner);
}

std::vector<int> qtXmlSettings::getBoundedValue(const QString& tag, const std::vector<int>& fallback,
    int minimum, int maximum, qtXmlSettings::CategoryFunction category, const QString& owner) const
{
    QString text;
    if (!readText(tag, 0, text))
        return fallback;
    const std::vector<int> values = parseIntList(text);
    if (values.size() != fallback.size())
        return fallback;
    for (const int value : values)
        if (value < minimum || value > maximum) {
            QStringList kept;
            for (const int v : fallback)
                kept << QString::number(v);
            warnOutside(category, owner, tag, text, QString::number(minimum), QString::number(maximum),
                kept.join(QLatin1Char(' ')));
            return fallback;
        }
    return values;
}

void qtXmlSettings::removeTag(const QString& path, int index)
{
    // walk counts a negative index as 0 and stops at the first missing part.
    QDomElement element = walk(path, index);
    if (!element.isNull())
        element.parentNode().removeChild(element);
}
