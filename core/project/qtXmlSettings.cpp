#include "qtXmlSettings.h"

#include "Helpers.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <zlib.h>

#include <cmath>
#include <limits>

namespace {

// Inverse of qCompress's framing (4-byte big-endian length, then a zlib stream). Unlike qUncompress
// it stays silent on damaged data: a damaged project file is an expected case the caller handles.
QByteArray uncompressFramed(const QByteArray& data)
{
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
    // gigabyte up front, so start at most at a generous multiple of the input and grow.
    const quint32 hintCap = quint32(qMin<qint64>(qint64(data.size()) * 16 + 65536, 64 << 20));
    QByteArray out;
    out.resize(int(qBound<quint32>(1, expected, hintCap)));
    int produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == out.size()) {
            if (out.size() > std::numeric_limits<int>::max() / 2) {
                result = Z_MEM_ERROR;
                break;
            }
            out.resize(out.size() * 2);
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(out.size() - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - int(stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_out == 0)
            result = Z_OK; // output full: grow and go on
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.truncate(produced);
    return out;
}

bool parseInto(QDomDocument& document, const QByteArray& bytes, QString* error, int* line, int* column)
{
    return document.setContent(bytes, false, error, line, column);
}

QStringList splitAtWhiteSpace(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.split(whiteSpace, Qt::KeepEmptyParts);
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
    if (compressed) {
        QByteArray xml = uncompressFramed(bytes);
        if (xml.isEmpty()) {
            if (!tryOtherForm)
                return false;
            xml = bytes;
        }
        if (!parseInto(parsed, xml, &error, &line, &column)) {
            qDebug().noquote() << QStringLiteral("%1").arg(error);
            return false;
        }
    } else if (!parseInto(parsed, bytes, &error, &line, &column)) {
        if (!tryOtherForm) {
            qDebug().noquote() << QStringLiteral("%1 at %2:%3").arg(error).arg(line).arg(column);
            return false;
        }
        const QByteArray xml = uncompressFramed(bytes);
        if (xml.isEmpty())
            return false;
        if (!parseInto(parsed, xml, &error, &line, &column)) {
            qDebug().noquote() << QStringLiteral("%1").arg(error);
            return false;
        }
    }

    document = parsed;
    root = document.documentElement();
    current = root;
    level = 0;
    return true;
}

bool qtXmlSettings::saveFile(const QString& path, bool compressed)
{
    // QSaveFile writes beside the target and renames only after a complete write, so a full disk or
    // a crash mid-write never leaves a truncated project file in place of the previous one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Failed to open file for writing.";
        return false;
    }
    QByteArray bytes = document.toByteArray(1);
    if (compressed)
        bytes = qCompress(bytes);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug().noquote() << QStringLiteral("Failed to write file %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

bool qtXmlSettings::pushTag(const QString& tag, int which)
{
    const QDomElement element = childElement(current, tag.section(separator, 0, 0), which).toElement();
    if (element.isNull())
        return false;
    current = element;
    ++level;
    return true;
}

bool qtXmlSettings::pushGroup(const QString& tag)
{
    if (!tagExists(tag))
        writeTag(tag, QString(), -1);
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
    while (!current.firstChild().isNull())
        current.removeChild(current.firstChild());
}

QDomNode qtXmlSettings::childElement(const QDomNode& parent, const QString& name, int n)
{
    // An empty name matches an element of any name, as QDomNode's own lookups do.
    QDomElement element = parent.firstChildElement(name);
    for (int i = 0; i < n && !element.isNull(); ++i)
        element = element.nextSiblingElement(name);
    return element;
}

QDomElement qtXmlSettings::walk(const QString& tag, int which) const
{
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
    const QString name = tag.section(separator, 0, 0);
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
    QDomElement element;
    return readTag(tag, element, which) ? parseInt(element.text()) : defaultValue;
}

double qtXmlSettings::getValue(const QString& tag, double defaultValue, int which) const
{
    QDomElement element;
    return readTag(tag, element, which) ? parseDouble(element.text()) : defaultValue;
}

QString qtXmlSettings::getValue(const QString& tag, const QString& defaultValue, int which) const
{
    QDomElement element;
    return readTag(tag, element, which) ? element.text() : defaultValue;
}

QString qtXmlSettings::getValue(const QString& tag, const char* defaultValue, int which) const
{
    return getValue(tag, QString::fromUtf8(defaultValue), which);
}

std::vector<int> qtXmlSettings::getValue(
    const QString& tag, const std::vector<int>& defaultValue, int which) const
{
    QDomElement element;
    if (!readTag(tag, element, which))
        return defaultValue;
    const QString text = element.text();
    std::vector<int> values;
    for (const QString& piece : splitAtWhiteSpace(text))
        values.push_back(parseInt(piece));
    return values;
}

std::vector<bool> qtXmlSettings::getValue(
    const QString& tag, const std::vector<bool>& defaultValue, int which) const
{
    QDomElement element;
    if (!readTag(tag, element, which))
        return defaultValue;
    const QString text = element.text();
    std::vector<bool> values;
    for (const QString& piece : splitAtWhiteSpace(text))
        values.push_back(piece.toFloat() != 0.0f);
    return values;
}

std::vector<double> qtXmlSettings::getValue(
    const QString& tag, std::vector<double> defaultValue, int which) const
{
    QDomElement element;
    if (!readTag(tag, element, which))
        return defaultValue;
    const QString text = element.text().trimmed();
    std::vector<double> values;
    for (const QString& piece : splitAtWhiteSpace(text))
        values.push_back(parseDouble(piece));
    return values;
}

int qtXmlSettings::writeTag(const QString& tag, const QString& text, int which)
{
    if (current.isNull())
        return 0;
    const QStringList parts = tag.split(separator, Qt::KeepEmptyParts);
    QDomElement node = current;
    for (int i = 0; i < parts.size(); ++i) {
        const bool appendNew = i == 0 && which == -1;
        QDomElement next
            = appendNew ? QDomElement() : childElement(node, parts.at(i), i == 0 ? which : 0).toElement();
        if (next.isNull()) {
            next = document.createElement(parts.at(i));
            node.appendChild(next);
        }
        node = next;
        if (appendNew)
            break;
    }

    while (!node.firstChild().isNull())
        node.removeChild(node.firstChild());
    // An empty text node would read the same but make the serialiser glue a group's first child
    // to its start tag, breaking the one-space indentation of the file.
    if (!text.isEmpty())
        node.appendChild(document.createTextNode(text));

    // Counts like the long-standing file readers expect: the first element named by the last
    // component, then its following siblings whose name is the whole tag text.
    const QDomNode parent = node.parentNode();
    const QDomElement first = parent.firstChildElement(parts.last());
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
