/*
 * Checks MPCDI packages with an independent reader: a Python script unpacks the archive, parses
 * its XML and maps and prints one JSON object, which readPackage() hands back. Optional region
 * parts get a key only when present. The PFM data is split at the first three newlines only, so
 * newline bytes among the floats stay intact. NaN becomes null because JSON has no NaN. A map of
 * 160 x 125 still lists its samples, being exactly 20000, while one of 1920 x 1200 gives only its
 * description.
 */
#include "tests/exporters/MpcdiReader.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// Everything Python's zipfile, xml.etree, struct and Pillow read from a package, as JSON.
const char* const kPackageReader = R"PY(
import sys, json, zipfile, struct, io
import xml.etree.ElementTree as ET
from PIL import Image
z = zipfile.ZipFile(sys.argv[1])
out = {'names': z.namelist(), 'deflated': all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()),
       'bad': z.testzip()}
root = ET.fromstring(z.read('mpcdi.xml'))
out['root'] = dict(root.attrib)
out['buffers'] = [dict(b.attrib) for b in root.findall('display/buffer')]
regions = []
for r in root.findall('display/buffer/region'):
    e = dict(r.attrib)
    f = r.find('frustum')
    if f is not None:
        e['frustum'] = [[c.tag, float(c.text)] for c in f]
    c = r.find('coordinateFrame')
    if c is not None:
        e['frame'] = [[k.tag, float(k.text)] for k in c]
    col = r.find('color')
    if col is not None:
        e['color'] = [[k.tag, k.get('type'), float(k.get('gamma'))] for k in col]
    regions.append(e)
out['regions'] = regions
sets = []
for s in root.findall('files/fileset'):
    sets.append({'region': s.get('region'),
                 'items': [[c.tag] + [[k.tag, k.text] for k in c] for c in s]})
out['filesets'] = sets
maps = {}
for n in z.namelist():
    data = z.read(n)
    if n.endswith('.png'):
        im = Image.open(io.BytesIO(data))
        maps[n] = {'mode': im.mode, 'size': list(im.size)}
        if im.size[0] * im.size[1] <= 20000:
            maps[n]['pixels'] = [list(p) if isinstance(p, tuple) else [p] for p in im.getdata()]
    elif n.endswith('.pfm'):
        parts = data.split(b'\n', 3)
        w, h = map(int, parts[1].split(b' '))
        body = parts[3]
        maps[n] = {'header': b'|'.join(parts[:3]).decode(), 'length': len(body), 'size': [w, h]}
        if w * h <= 20000:
            vals = struct.unpack('<%df' % (3 * w * h), body)
            maps[n]['values'] = [None if v != v else v for v in vals]
out['maps'] = maps
print(json.dumps(out))
)PY";

} // namespace

QJsonObject readPackage(const QString& path)
{
    // Starts as a failure, so a run that never sets it is not taken for a success.
    int exit = -1;
    QString errors;
    const QString text = runPython(QString::fromLatin1(kPackageReader), { path }, &exit, &errors);
    EXPECT_EQ(exit, 0) << errors.toStdString();
    // Reached even after a failed run: text that is not valid JSON gives an empty object, so
    // callers find their keys missing.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
