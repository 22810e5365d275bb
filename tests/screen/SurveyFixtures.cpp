#include "tests/screen/SurveyFixtures.h"

#include "tests/common/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const kWriter = R"PY(
import os, sys, zipfile
folder = sys.argv[1]

def text(name, content):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(content.encode('utf-8') if isinstance(content, str) else content)

# Plain text and CSV lists.
text('text_mixed.txt', 'A1 1 2 3\nA2,4,5,6\n')
text('text_comma_blank.txt', 'P1, 1, 2, 3\n')
text('text_header.txt', 'Name X Y Z\n')
text('text_separators.txt', 'K7\t1.5;;-2 ,0.25\n12a 1 2 3\nshort 1 2\nlong 1 2 3 4\n')
text('text_ids.txt', '1034 1 2 3\nP 1 2 3\nSaeule9 1 2 3\n')
text('text_not_numbers.txt', 'Q1 one two three\nQ2 1,5 2 3\n')
# Nova point lists.
text('nova_order.txt', 'Nr Punkt-ID Ost Nord\n1 10 20 30\n2 11 21 31\n3 12 22 32\n')
text('nova_shapes.txt', 'P1, 1, 2, 3\n  P2 1 2 3\nP3;1;2;3\nP4,,2,3\n')
# Disto 3D exports: 20 fields per line.
def disto(kind, ident, x, y, z, extra=14):
    return ';'.join(['', kind, ident, x, y, z] + ['f'] * extra)
text('disto_origin.csv', '\n'.join([
    'Disto 3D export',
    disto('', 'O_0', '1.0', '2.0', '3.0'),
    disto('Point', 'P_1', '2.0', '2.0', '3.0'),
    disto('Point', 'P_2', '1.5', '2.5', '4.0'),
]) + '\n')
text('disto_shapes.csv', '\n'.join([
    disto('Point', 'P_1', '1', '2', '3', extra=13),
    disto('Point', 'P_2', '1', '2', '3', extra=15),
    disto('Line', 'L_3', '1', '2', '3'),
    disto('PolyLine', 'L_4', '1', '2', '3'),
    disto('Point', 'NoUnderscore7', '0.001', '0.002', '0.003'),
    disto('Point', 'P_x', '0.004', '0.005', '0.006'),
    disto('Point', 'A_12_3', '0.007', '0.008', '0.009'),
]) + '\n')
# DST360 CSV files.
text('dst_index.csv', 'Index,X,Y,Z\nP7,1,2,3\n8,4.5,5.5,6.5\n')
text('dst_columns.csv', 'Name;Height Z;East X;North Y;Zone\nM1;3;1;2;q\n')
text('dst_noz.csv', 'Id,X,Y\nA5,1,2\n')
text('dst_mismatch.csv', 'Id,X,Y,Z\nA1,1,2,3\nA2,1,5,2,3\nA3,7,8,9\n')
# The same list in every hostile spelling that still is text.
plain = 'A1 1 2 3\nB2 4 5 6\n'
text('text_lf.txt', plain)
text('text_crlf.txt', plain.replace('\n', '\r\n'))
text('text_bom.txt', b'\xef\xbb\xbf' + plain.encode('utf-8'))
text('text_no_final_newline.txt', plain.rstrip('\n'))
# And what is no text: a NUL byte, 50 MB without a line end.
text('text_nul.txt', b'A1 1 2 3\nB2 4\x005 6\n')
with open(os.path.join(folder, 'text_long_line.txt'), 'wb') as f:
    f.write(b'A1 1 2 3\n')
    chunk = b'9' * (1 << 20)
    for _ in range(50):
        f.write(chunk)

# Workbooks written by the two spreadsheet writers of Debian.
import openpyxl, xlsxwriter
book = openpyxl.Workbook()
sheet = book.active
sheet['C3'], sheet['D3'], sheet['E3'], sheet['F3'] = 'z', 'code', 'x', 'Y'
for row, (code, x, y, z) in enumerate([(5, 1.5, 2.5, 3.5), (6, 5432109.876, 0.1, -7.25)], start=4):
    sheet.cell(row, 3, z); sheet.cell(row, 4, code); sheet.cell(row, 5, x); sheet.cell(row, 6, y)
sheet.cell(6, 4, 7); sheet.cell(6, 5, 1); sheet.cell(6, 6, 2)  # no z: the row is skipped
sheet.cell(7, 3, 'high'); sheet.cell(7, 4, 8); sheet.cell(7, 5, 1); sheet.cell(7, 6, 2)  # text: 0
book.save(os.path.join(folder, 'openpyxl_header.xlsx'))

book = xlsxwriter.Workbook(os.path.join(folder, 'xlsxwriter_a1.xlsx'))
sheet = book.add_worksheet()
for row in range(3):
    sheet.write_row(row, 0, [row + 1, 10.5 * (row + 1), -1.25, 5432109.876])
book.close()

def numbers_book(name, first_row, first_col, rows):
    book = xlsxwriter.Workbook(os.path.join(folder, name))
    sheet = book.add_worksheet()
    for i in range(rows):
        sheet.write_row(first_row + i, first_col, [100 + i, i + 0.5, 2 * i, -i])
    book.close()
numbers_book('range_B3_E12.xlsx', 2, 1, 10)
numbers_book('range_A3_D12.xlsx', 2, 0, 10)

# Workbooks built part by part, for the cell kinds and the refusals.
def package(name, sheets, shared=None, active=None, raw_sheet=None, compress=zipfile.ZIP_DEFLATED):
    workbook_rels = ''.join(
        '<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet%d.xml"/>' % (i + 1, i + 1)
        for i in range(len(sheets)))
    if shared is not None:
        workbook_rels += '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/>'
    view = '' if active is None else '<bookViews><workbookView activeTab="%d"/></bookViews>' % active
    workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' + view + '<sheets>'
        + ''.join('<sheet name="S%d" sheetId="%d" r:id="rId%d"/>' % (i + 1, i + 1, i + 1) for i in range(len(sheets)))
        + '</sheets></workbook>')
    with zipfile.ZipFile(os.path.join(folder, name), 'w', compress) as z:
        z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr('xl/workbook.xml', workbook)
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + workbook_rels + '</Relationships>')
        if shared is not None:
            z.writestr('xl/sharedStrings.xml', '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                + ''.join('<si>%s</si>' % s for s in shared) + '</sst>')
        for i, cells in enumerate(sheets):
            if raw_sheet is not None and i == 0:
                raw_sheet(z)
                continue
            z.writestr('xl/worksheets/sheet%d.xml' % (i + 1),
                '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + cells + '</sheetData></worksheet>')

kinds = ('<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2" t="inlineStr"><is><t>Y</t></is></c>'
         '<c r="E2" t="str"><f>"Z"</f><v>z</v></c></row>'
         '<row r="3"><c r="B3"><v>41</v></c><c r="C3" t="s"><v>2</v></c><c r="D3" t="b"><v>1</v></c><c r="E3"><f>1/4</f><v>0.25</v></c></row>'
         '<row r="4"><c r="B4"><v>42</v></c><c r="C4" s="1"/><c r="D4" t="inlineStr"><is><r><t>1</t></r><r><t>.5</t></r></is></c><c r="E4" t="e"><v>#DIV/0!</v></c></row>'
         '<row><c><v>43</v></c><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>')
package('crafted_kinds.xlsx', [kinds], shared=['<t>Code</t>', '<r><t>X</t></r><rPh><t>ekkusu</t></rPh>', '<t>2.75</t>'])
package('crafted_active.xlsx', ['<row r="1"><c r="A1"><v>1</v></c></row>',
    '<row r="1"><c r="A1"><v>9</v></c><c r="B1"><v>1</v></c><c r="C1"><v>2</v></c><c r="D1"><v>3</v></c></row>'
    '<row r="2"><c r="A2"><v>10</v></c><c r="B2"><v>4</v></c><c r="C2"><v>5</v></c><c r="D2"><v>6</v></c></row>'], active=1)
package('crafted_active_out_of_range.xlsx', ['<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>1</v></c><c r="C1"><v>1</v></c><c r="D1"><v>1</v></c></row>'
    '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>2</v></c><c r="C2"><v>2</v></c><c r="D2"><v>2</v></c></row>'], active=5)
package('crafted_empty.xlsx', [''])
package('crafted_corner.xlsx', ['<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>'])
package('bad_reference.xlsx', ['<row r="1"><c r="XFD1048577"><v>1</v></c></row>'])
package('bad_column.xlsx', ['<row r="1"><c r="XFE1"><v>1</v></c></row>'])
package('bad_row.xlsx', ['<row r="1048577"><c><v>1</v></c></row>'])
package('bad_shared_index.xlsx', ['<row r="1"><c r="A1" t="s"><v>2</v></c></row>'], shared=['<t>a</t>', '<t>b</t>'])
package('bad_shared_negative.xlsx', ['<row r="1"><c r="A1" t="s"><v>-1</v></c></row>'], shared=['<t>a</t>'])
bomb = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
        + ''.join('<!ENTITY lol%d "%s">' % (i + 1, ('&lol%s;' % (i if i else '')) * 10) for i in range(9))
        + ']><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="inlineStr"><is><t>&lol9;</t></is></c></row></sheetData></worksheet>')
package('entity_bomb.xlsx', [''], raw_sheet=lambda z: z.writestr('xl/worksheets/sheet1.xml', bomb))
external = ('<?xml version="1.0"?><!DOCTYPE w [<!ENTITY ext SYSTEM "file:///etc/passwd">]>'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="inlineStr"><is><t>&ext;</t></is></c></row></sheetData></worksheet>')
package('external_entity.xlsx', [''], raw_sheet=lambda z: z.writestr('xl/worksheets/sheet1.xml', external))

# Parts within the inflating bound that would still fill memory: empty cells, deep nesting (also
# through string items nested in string items).
package('many_cells.xlsx', [('<row>' + '<c/>' * 16384 + '</row>') * 64 + '<row><c/></row>'])
deep = lambda open_, close: open_ * 1000 + close * 1000
package('deep_sheet.xlsx', [deep('<x>', '</x>')])
package('deep_cell.xlsx', ['<row r="1"><c r="A1"><f>' + deep('<x>', '</x>') + '</f><v>1</v></c></row>'])
package('deep_string.xlsx', ['<row r="1"><c r="A1" t="inlineStr"><is>' + deep('<r>', '</r>') + '</is></c></row>'])
package('deep_shared.xlsx', [''], shared=[deep('<si><si></si>', '</si>')])
# A tag of many attributes, which the XML reader checks against each other; a ">" or "'" in a value
# ends neither the value nor the tag, nor does a UTF-16 code unit holding the bytes of '"' and ">".
utf16 = ('\ufeff<?xml version="1.0" encoding="UTF-16"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         '<sheetData><row r="1"><c r="A1" ' + ' '.join('a%d="\u3e22"' % i for i in range(5000)) + '><v>1</v></c></row></sheetData></worksheet>')
plain16 = ('\ufeff<?xml version="1.0" encoding="UTF-16"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>\u3e22</t></is></c><c r="B1"><v>2</v></c></row></sheetData></worksheet>')
package('crafted_utf16.xlsx', [''], raw_sheet=lambda z: z.writestr('xl/worksheets/sheet1.xml', plain16.encode('utf-16-le')))
package('many_attributes_utf16.xlsx', [''], raw_sheet=lambda z: z.writestr('xl/worksheets/sheet1.xml', utf16.encode('utf-16-le')))
package('many_attributes.xlsx', ['<row r="1"><c r="A1" ' + ' '.join('a%d=">\'"' % i for i in range(5000)) + '><v>1</v></c></row>'])

def huge(z):
    # 1 GB of blanks inside the sheet, a few MB on disc.
    info = zipfile.ZipInfo('xl/worksheets/sheet1.xml')
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, 'w', force_zip64=True) as part:
        part.write(b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
        chunk = b' ' * (1 << 20)
        for _ in range(1024):
            part.write(chunk)
        part.write(b'</sheetData></worksheet>')
package('inflating.xlsx', [''], raw_sheet=huge)

with open(os.path.join(folder, 'range_A3_D12.xlsx'), 'rb') as f:
    whole = f.read()
text('truncated.xlsx', whole[: len(whole) // 2])
text('not_a_zip.xlsx', 'code;x;y;z\n1;2;3;4\n')
with zipfile.ZipFile(os.path.join(folder, 'no_workbook.xlsx'), 'w') as z:
    z.writestr('hello.txt', 'no workbook here')
# A damaged part: one byte of the compressed sheet flipped, so its check sum fails.
with open(os.path.join(folder, 'crafted_active.xlsx'), 'rb') as f:
    whole = bytearray(f.read())
with zipfile.ZipFile(os.path.join(folder, 'crafted_active.xlsx')) as z:
    info = z.getinfo('xl/worksheets/sheet2.xml')
start = info.header_offset + 30 + len(info.filename) + len(info.extra)
whole[start + info.compress_size // 2] ^= 0x10
text('damaged_part.xlsx', bytes(whole))
print('ok')
)PY";

QString writeAll(const QString& folder)
{
    int exitCode = 0;
    QString errors;
    const QString out = runPython(QString::fromUtf8(kWriter), { folder }, &exitCode, &errors);
    if (exitCode != 0 || out.trimmed() != QLatin1String("ok"))
        return errors.isEmpty() ? QStringLiteral("python failed (exit %1)").arg(exitCode) : errors;
    return QString();
}

} // namespace

QString surveyFixture(const QString& name)
{
    // Written once per test program: the bombs take a few seconds to build.
    static QTemporaryDir folder;
    static const QString problem = writeAll(folder.path());
    if (!problem.isEmpty())
        ADD_FAILURE() << "survey fixtures: " << problem.toStdString();
    return folder.filePath(name);
}
