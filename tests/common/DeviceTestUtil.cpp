/*
 * Helpers that check device output against independent implementations: Python's json and email
 * modules and OpenCV's PNG decoder. The expected request bytes come from a Python script built by
 * runJson(), with a framing snippet supplied by each public function. Form bodies recorded by an
 * HttpPeer go the other way, through a temporary file into Python and back as parts. Binary values
 * cross the process boundary as hex, so text decoding and line ends cannot alter them.
 */
#include "tests/common/DeviceTestUtil.h"

#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

DeviceWaits shortWaits()
{
    DeviceWaits waits;
    waits.connect = 500;
    waits.write = 2000;
    waits.reply = 2000;
    waits.transfer = 2000;
    waits.command = 1000;
    return waits;
}

namespace {

// `body` becomes the rest of the loop body, so its lines need four spaces of indentation.
// Arguments alternate between method and params, which the slices pair up again; each params text
// is evaluated, so it is written as Python (True, not true).
QByteArray runJson(const char* body, const std::vector<ExpectedRequest>& requests)
{
    QStringList args;
    for (const ExpectedRequest& r : requests)
        args << r.method << r.params;
    const QString script = QStringLiteral("import json, sys\n"
                                          "a = sys.argv[1:]\n"
                                          "out = b''\n"
                                          "for m, p in zip(a[0::2], a[1::2]):\n"
                                          "    v = eval(p)\n")
        + QString::fromLatin1(body) + QStringLiteral("sys.stdout.write(out.hex())\n");
    int exitCode = 0;
    QString errors;
    const QString hex = runPython(script, args, &exitCode, &errors);
    // A failing script marks the test as failed but does not stop it; the function still returns
    // whatever was printed.
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace

QByteArray pythonNorxeRequests(const std::vector<ExpectedRequest>& requests)
{
    return runJson(
        "    o = {'id': 1, 'jsonrpc': '2.0', 'method': m, 'params': v}\n"
        "    out += (json.dumps(o, sort_keys=True, separators=(',', ':'), ensure_ascii=False) + '\\n')"
        ".encode('utf-8')\n",
        requests);
}

QByteArray pythonBarcoRequests(const std::vector<ExpectedRequest>& requests)
{
    return runJson("    o = {'jsonrpc': '2.0', 'method': 'property.set', 'params': {'property': m, 'value': "
                   "v}, 'id': 1}\n"
                   "    out += (json.dumps(o, sort_keys=True, indent=4) + '\\n').encode('utf-8')\n",
        requests);
}

std::vector<FormPart> pythonFormParts(const HttpPeer::Request& request)
{
    const QString folder = makeTempDir();
    const QString path = folder + "/request";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The boundary is named in the content type, so that header has to precede the body for the
    // parser to split the parts.
    file.write("Content-Type: " + request.contentType + "\r\n\r\n" + request.body);
    file.close();
    const QString script = QStringLiteral(
        "import sys, email, email.policy\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.HTTP)\n"
        "assert m.is_multipart() and m.get_content_type() == 'multipart/form-data'\n"
        "for p in m.iter_parts():\n"
        "    name = p.get_param('name', header='content-disposition') or ''\n"
        "    fn = p.get_filename() or ''\n"
        "    print(name.encode().hex(), fn.encode().hex(), p.get_content_type().encode().hex(),\n"
        "          p.get_payload(decode=True).hex())\n");
    int exitCode = 0;
    QString errors;
    const QString out = runPython(script, { path }, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    QDir(folder).removeRecursively();
    std::vector<FormPart> parts;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        // Empty fields are kept because a part without a file name prints two spaces in a row, and
        // an empty payload leaves a trailing one; both still give four fields.
        const QStringList f = line.split(' ', Qt::KeepEmptyParts);
        if (f.size() != 4)
            continue;
        parts.push_back({ QString::fromUtf8(QByteArray::fromHex(f[0].toLatin1())),
            QString::fromUtf8(QByteArray::fromHex(f[1].toLatin1())),
            QString::fromUtf8(QByteArray::fromHex(f[2].toLatin1())), QByteArray::fromHex(f[3].toLatin1()) });
    }
    return parts;
}

QImage decodedPng(const QByteArray& png)
{
    // Wraps the PNG bytes without copying them; the decoder just reads them.
    const cv::Mat bytes(1, png.size(), CV_8UC1, const_cast<char*>(png.constData()));
    cv::Mat bgra = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    // A picture without alpha gets an opaque one. Other layouts, such as grey or 16-bit, end in
    // the null image below.
    if (bgra.type() == CV_8UC3)
        cv::cvtColor(bgra, bgra, cv::COLOR_BGR2BGRA);
    if (bgra.empty() || bgra.type() != CV_8UC4)
        return QImage();
    // OpenCV's B, G, R, A byte order is Format_ARGB32 on a little-endian machine. This QImage
    // borrows the matrix's memory, which is freed on return; the conversion to another format
    // gives the result pixels of its own.
    return QImage(bgra.data, bgra.cols, bgra.rows, static_cast<int>(bgra.step), QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
