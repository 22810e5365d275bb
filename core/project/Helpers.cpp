#include "Helpers.h"

#include <QDir>
#include <QMutex>
#include <QWaitCondition>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <regex>
#include <sstream>

std::string toString(double value, int decimals)
{
    const int places = decimals < 0 ? 6 : decimals;
    // to_chars in fixed form gives the stream's digits without a stream: table writers and fills call
    // this for every cell. Values it cannot hold here, and the non-finite ones, take the stream.
    if (std::isfinite(value)) {
        char text[512];
        const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, places);
        if (written.ec == std::errc())
            return std::string(text, written.ptr);
    }
    std::ostringstream stream;
    stream.imbue(std::locale::classic()); // SQL text needs "." whatever the user's locale
    stream << std::fixed << std::setprecision(places) << value;
    return stream.str();
}

std::string formatGeneral(double value)
{
    // to_chars in general form is printf's %g in the "C" locale, whatever locale the process runs in.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string toString(int value)
{
    return std::to_string(value);
}

std::string toString(unsigned long value)
{
    return std::to_string(value);
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    if (delimiters.empty())
        return { text };
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

std::vector<std::string> regexSplit(const std::string& text, const std::string& pattern)
{
    const std::regex expression(pattern);
    if (!std::regex_search(text, expression))
        return { text };
    return { std::sregex_token_iterator(text.begin(), text.end(), expression, -1),
        std::sregex_token_iterator() };
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return joinPath(QString::fromUtf8(folder.c_str()), QString::fromUtf8(name.c_str()))
        .toLocal8Bit()
        .toStdString();
}

QString joinPath(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

bool checkCreatePath(QString path)
{
    if (QDir(path).exists())
        return true;
    QDir().mkpath(path);
    return false;
}

void _sleep(int milliseconds)
{
    // Nothing ever wakes the condition: the wait always runs to its time-out, and a negative value
    // becomes a huge unsigned time-out (ULONG_MAX is Qt's "forever").
    QMutex mutex;
    QWaitCondition never;
    QMutexLocker lock(&mutex);
    never.wait(&mutex, static_cast<unsigned long>(static_cast<long>(milliseconds)));
}

std::string getLocalIP()
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* first = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &first) != 0 || !first)
        return std::string();
    const std::string official = first->ai_canonname ? first->ai_canonname : "localhost";
    freeaddrinfo(first);

    hints.ai_flags = 0;
    addrinfo* second = nullptr;
    if (getaddrinfo(official.c_str(), nullptr, &hints, &second) != 0 || !second)
        return std::string();
    std::string address;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(second->ai_addr);
    if (ipv4 && inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)))
        address = text;
    freeaddrinfo(second);
    return address;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return; // an empty pattern occurs everywhere and would never end
    for (std::string::size_type pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

namespace {
bool isCanonical(const std::string& digits)
{
    return !digits.empty() && (digits.size() == 1 || digits[0] != '0');
}
} // namespace

void decodeMarker(int projector, unsigned long code, int& x, int& y)
{
    const std::string digits = std::to_string(code);
    // Widened: the prefix of projector INT_MAX is 2147483648.
    const std::string rest = digits.substr(std::to_string(static_cast<long long>(projector) + 1).size() + 2);
    if (rest.empty()) {
        y = std::stoi(rest); // throws invalid_argument, as a code without row and column deserves
        return;
    }
    if (rest[0] == '0') {
        y = 0;
        x = std::stoi(rest.substr(1));
        return;
    }
    if (rest.size() == 4) {
        y = rest[0] - '0';
        x = rest[3] - '0';
        return;
    }
    // Row and column are each written without leading zeros, so the right "00" is the first one
    // that leaves two canonical numbers on its sides.
    for (std::string::size_type pos = rest.find("00"); pos != std::string::npos;
         pos = rest.find("00", pos + 1)) {
        const std::string left = rest.substr(0, pos);
        const std::string right = rest.substr(pos + 2);
        if (isCanonical(left) && isCanonical(right)) {
            y = std::stoi(left);
            x = std::stoi(right);
            return;
        }
    }
}

std::vector<unsigned long> filterCodes(std::vector<unsigned long> codes, unsigned long code)
{
    std::vector<unsigned long> indices;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code)
            indices.push_back(i);
    return indices;
}
