/*
 * Turns a Table into finished file bytes, either as CSV text or as the XML parts of a workbook
 * packed into a ZIP. Both forms ask WrittenAsNumber whether a field goes out as a number; what it
 * refuses is written as text, so a field is classed the same way in either form. Text then takes
 * its own route: CsvField adds the formula guard and the quotes, XmlText escapes and cuts for the
 * workbook. The workbook parts refer to each other by part name, relationship id and style index,
 * so these must change together. The functions share only constants, and each result is built
 * whole in memory.
 */
#include "core/Sheet.h"

#include "base/StoredZip.h"

#include <algorithm>

namespace Sheet {

namespace {

constexpr qsizetype kMaxCellText = 32767;   // the most characters a spreadsheet cell holds
constexpr int kMaxSignificantDigits = 15;   // the most decimal digits a double holds exactly
constexpr int kMaxShownDecimals = 15;       // decimals given a number format of their own

// Cell formats of the workbook (indexes into styles.xml's cellXfs).
constexpr int kGeneralStyle = 0;
// This and the two indexes below are positions in the cellXfs list that StylesXml writes;
// reordering that list without changing them would give cells the wrong format.
constexpr int kTextStyle = 1;
constexpr int kTitleStyle = 2;
// A number with 2 decimals gets style 3 + 2 = 5, the sixth entry of cellXfs.
constexpr int kFirstNumberStyle = 3;  // + decimals, for 0 .. kMaxShownDecimals decimals

// ASCII digits only: QChar::isDigit would also accept the digits of other scripts, which are not
// valid in a numeric cell and which toLatin1 in WorksheetXml could not carry.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Scans once from left to right: an optional minus, at least one digit, then either the end or a
// point with at least one digit after it. So "-12.50" passes, while "", "-", ".5", "12.", "+5",
// "1e3" and "1,200" do not and stay text.
bool IsPlainDecimal(QStringView text)
{
    qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype integerStart = i;
    while (i < text.size() && IsDigit(text.at(i)))
        ++i;
    if (i == integerStart)
        return false;
    if (i == text.size())
        return true;
    if (text.at(i) != QLatin1Char('.'))
        return false;
    const qsizetype fractionStart = ++i;
    while (i < text.size() && IsDigit(text.at(i)))
        ++i;
    // The first test refuses a point with nothing after it, the second refuses anything left over,
    // such as the second point of "1.2.3".
    return i > fractionStart && i == text.size();
}

// Digits from the first that is not zero on, wherever the point is.
int SignificantDigits(QStringView text)
{
    // The sign and the point are skipped and trailing zeros count: "-0.050" gives 2, "100.00"
    // gives 5, and "0.00" gives 0.
    int count = 0;
    for (const QChar c : text) {
        if (IsDigit(c) && (count > 0 || c != QLatin1Char('0')))
            ++count;
    }
    return count;
}

// All three conditions must hold. In a Number column "12.50" is a number, but the 16 digits of
// "1234567890123456" would be rounded as a double, so that field stays text.
bool WrittenAsNumber(CellType type, const QString &text)
{
    return type == CellType::Number && IsPlainDecimal(text) && SignificantDigits(text) <= kMaxSignificantDigits;
}

// A row may be longer than the column list; a field past its end counts as Text, so it is never
// read as a number.
CellType TypeOf(const Table &table, qsizetype column)
{
    return column < table.columns.size() ? table.columns.at(column).type : CellType::Text;
}

qsizetype RowWidth(const Table &table, const QStringList &row)
{
    return std::max(table.columns.size(), row.size());
}

// ---- CSV ----

QString CsvField(const QString &text, bool number)
{
    // The guard goes in before the quoting, so the apostrophe ends up inside the quotes, where a
    // CSV reader sees it as the field's first character. A number skips the guard, or "-5" would
    // become the text "'-5".
    QString field = text;
    // A spreadsheet program runs a field that starts with one of these as a formula.
    if (!number && !field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.at(0)))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\r'))
        || field.contains(QLatin1Char('\n'))) {
        // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would
        // be doubled too. For example, =A,"b" first becomes '=A,"b" and then "'=A,""b""".
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

// ---- XML ----

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Spreadsheet programs read "_xHHHH_" in a cell's text as the character HHHH; such a text
// written literally keeps its underscore by escaping it the same way.
bool StartsCharacterEscape(QStringView text, qsizetype at)
{
    // The escape is seven characters long, at to at + 6, and the length test comes first so that
    // the reads after it stay within the text. The caller has already found the underscore at
    // position at.
    if (at + 7 > text.size() || text.at(at + 1) != QLatin1Char('x') || text.at(at + 6) != QLatin1Char('_'))
        return false;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        if (!IsHexDigit(text.at(i)))
            return false;
    }
    return true;
}

// The cell text as XML character data: markup characters escaped, a CR as a character
// reference (a parser would make a bare one a line feed), characters XML 1.0 does not allow
// left out, cut to what a cell holds.
QString XmlText(const QString &text)
{
    // The cut is made on the text before escaping, so the limit counts UTF-16 units of the cell's
    // text and not the longer markup, and no entity can be cut in half.
    QStringView in(text);
    if (in.size() > kMaxCellText) {
        qsizetype keep = kMaxCellText;
        // If the last unit kept is the first half of a surrogate pair, it is dropped as well, so
        // the cut does not leave half a character.
        if (in.at(keep - 1).isHighSurrogate())
            --keep;
        in = in.left(keep);
    }
    QString out;
    out.reserve(in.size() + 16);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            // A pair is copied whole and its second half is stepped over, because the test for low
            // surrogates below would drop it. A high half without its partner is left out.
            if (i + 1 < in.size() && in.at(i + 1).isLowSurrogate()) {
                out += c;
                out += in.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r'))
            continue;
        switch (u) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'\r':
            out += QLatin1String("&#13;");
            break;
        case u'_':
            // Only the underscore that opens an escape is replaced: "_x0041_" becomes
            // "_x005F_x0041_", which reads back as the literal "_x0041_" and not as "A".
            out += StartsCharacterEscape(in, i) ? QLatin1String("_x005F_") : QLatin1String("_");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "A" for column 0, "Z", "AA", ...
QByteArray ColumnName(qsizetype index)
{
    QByteArray name;
    // Letters stand for 1 to 26 with no zero, hence the n - 1 at each step. Index 27 starts with n
    // = 28: 27 % 26 = 1 gives B, then n = 27 / 26 = 1 gives A in front, so the name is "AB".
    for (qsizetype n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(char('A' + (n - 1) % 26));
    return name;
}

// Expects text that IsPlainDecimal accepted: "12.50" gives 5 - 2 - 1 = 2, and "12" gives 0.
int Decimals(const QString &number)
{
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(number.size() - point - 1);
}

// Width of the longest line in characters, an East Asian character counting two; stops at `cap`.
int DisplayWidth(const QString &text, int cap)
{
    int widest = 0;
    int line = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            line = 0;
            continue;
        }
        // A surrogate pair is counted once, at its high half, which lies above 0x1100 and so
        // counts two.
        if (c.isLowSurrogate())
            continue;
        line += c.unicode() >= 0x1100 ? 2 : 1;
        widest = std::max(widest, line);
        if (widest >= cap)
            return cap;
    }
    return widest;
}

// Each part begins with this, since an XML declaration is only allowed at the very start of a
// document.
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Gives the content type of each part. The names here must match the entries Xlsx adds, apart from
// the leading slash; the relationship parts are covered by the "rels" default.
QByteArray ContentTypesXml()
{
    return QByteArray(kXmlDeclaration)
        + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
          "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
          "<Override PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
          "</Types>";
}

QByteArray PackageRelationshipsXml()
{
    return QByteArray(kXmlDeclaration)
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"xl/workbook.xml\"/>"
          "</Relationships>";
}

// The sheet's rId1 is looked up in WorkbookRelationshipsXml, which leads to worksheets/sheet1.xml.
QByteArray WorkbookXml()
{
    return QByteArray(kXmlDeclaration)
        + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
          "</workbook>";
}

// Targets are relative to the xl folder that holds the workbook, so they carry no "xl/" prefix.
QByteArray WorkbookRelationshipsXml()
{
    return QByteArray(kXmlDeclaration)
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/>"
          "</Relationships>";
}

// General; text ("@", built-in format 49); the bold title row in text; then numbers with 0 to
// kMaxShownDecimals decimals ("0", "0.0", "0.00", ... from custom format 164 on).
QByteArray StylesXml()
{
    QByteArray numberFormats;
    QByteArray numberStyles;
    for (int decimals = 0; decimals <= kMaxShownDecimals; ++decimals) {
        // Two decimals give id 165 with the format "0.00". Zero decimals need no custom format,
        // which is why numFmts counts 15 entries while 16 number styles are written.
        const int id = decimals == 0 ? 1 : 163 + decimals;  // 1 is the built-in "0"
        if (decimals > 0) {
            numberFormats += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"0."
                + QByteArray(decimals, '0') + "\"/>";
        }
        numberStyles += "<xf numFmtId=\"" + QByteArray::number(id)
            + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    }
    // The cellXfs count is 3 + 15 + 1 = 19: general, text and title, then the number styles for 0
    // to 15 decimals, in the order the style constants expect.
    return QByteArray(kXmlDeclaration)
        + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<numFmts count=\"" + QByteArray::number(kMaxShownDecimals) + "\">" + numberFormats + "</numFmts>"
          "<fonts count=\"2\">"
          "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
          "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
          "</fonts>"
          "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
          "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"" + QByteArray::number(kFirstNumberStyle + kMaxShownDecimals + 1) + "\">"
          "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
          "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
          "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
          "applyFont=\"1\"/>"
        + numberStyles
        + "</cellXfs>"
          "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
          "</styleSheet>";
}

void AppendTextCell(QByteArray &out, const QByteArray &reference, const QString &text, int style)
{
    // The text sits in the cell itself, so the package needs no shared string part. Without
    // xml:space="preserve" a reader could drop spaces at either end of the text.
    out += "<c r=\"" + reference + "\" s=\"" + QByteArray::number(style) + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    out += XmlText(text).toUtf8();
    out += "</t></is></c>";
}

QByteArray WorksheetXml(const Table &table)
{
    // The width covers the longest row as well as the columns; widths and columnNames are sized by
    // it, so indexing them by any field of any row stays in range.
    qsizetype width = table.columns.size();
    for (const QStringList &row : table.rows)
        width = std::max(width, row.size());

    // Column widths in characters from the longest texts, within reason.
    constexpr int kWidest = 60;
    // Each width starts at 8 and is capped at 60; two more characters are added as margin when it
    // is written, so columns come out between 10 and 62 wide.
    QList<int> widths(width, 8);
    for (qsizetype c = 0; c < table.columns.size(); ++c)
        widths[c] = std::max(widths[c], DisplayWidth(table.columns.at(c).title, kWidest));
    for (const QStringList &row : table.rows) {
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row.at(c), kWidest));
    }

    QByteArray out;
    out.reserve(256 + table.rows.size() * width * 64);
    out += kXmlDeclaration;
    out += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Three columns and ten records give "A1:C11", the extra row being the titles. With no columns
    // at all the width is taken as 1, since ColumnName(-1) would be empty.
    out += "<dimension ref=\"A1:" + ColumnName(std::max<qsizetype>(width, 1) - 1)
        + QByteArray::number(table.rows.size() + 1) + "\"/>";
    out += "<sheetViews><sheetView workbookViewId=\"0\">"
           "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
           "</sheetView></sheetViews>";
    out += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    // The schema wants at least one col inside cols, so the element is left out when there are no
    // columns. It also fixes the order: cols comes before sheetData.
    if (width > 0) {
        out += "<cols>";
        for (qsizetype c = 0; c < width; ++c) {
            const QByteArray n = QByteArray::number(c + 1);
            out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + QByteArray::number(widths.at(c) + 2)
                + "\" customWidth=\"1\"";
            // Cells typed into a text column later stay text too.
            if (TypeOf(table, c) == CellType::Text)
                out += " style=\"" + QByteArray::number(kTextStyle) + "\"";
            out += "/>";
        }
        out += "</cols>";
    }
    out += "<sheetData>";

    QList<QByteArray> columnNames;
    for (qsizetype c = 0; c < width; ++c)
        columnNames << ColumnName(c);

    out += "<row r=\"1\">";
    for (qsizetype c = 0; c < table.columns.size(); ++c)
        AppendTextCell(out, columnNames.at(c) + '1', table.columns.at(c).title, kTitleStyle);
    out += "</row>";

    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows.at(r);
        // Sheet rows count from 1 and row 1 holds the titles, so record 0 goes to row 2.
        const QByteArray rowNumber = QByteArray::number(r + 2);
        out += "<row r=\"" + rowNumber + "\">";
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QString &text = row.at(c);
            if (text.isEmpty())
                continue;  // a blank cell, formatted by its column
            const QByteArray reference = columnNames.at(c) + rowNumber;
            if (WrittenAsNumber(TypeOf(table, c), text)) {
                const int decimals = Decimals(text);
                // A number can have few significant digits but many decimals: "0.0000000000000001"
                // has one digit and 16 decimals. It is still written as a number, but in the
                // general format, as no style exists for that many.
                const int style = decimals <= kMaxShownDecimals ? kFirstNumberStyle + decimals : kGeneralStyle;
                // The digits go out as given, with no conversion through a double. No escaping is
                // needed, as IsPlainDecimal let through only digits, a minus and a point.
                out += "<c r=\"" + reference + "\" s=\"" + QByteArray::number(style) + "\"><v>" + text.toLatin1()
                    + "</v></c>";
            } else {
                AppendTextCell(out, reference, text, kTextStyle);
            }
        }
        out += "</row>";
    }
    out += "</sheetData></worksheet>";
    return out;
}

} // namespace

QByteArray Csv(const Table &table)
{
    QString text;
    // Writes one record; isNumber is asked by field index, so the titles and the rows can share
    // this code with different rules.
    const auto line = [&text](const QStringList &fields, const auto &isNumber) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += CsvField(fields.at(i), isNumber(i));
        }
        text += QLatin1String("\r\n");
    };
    QStringList titles;
    for (const Column &c : table.columns)
        titles << c.title;
    // Titles are never numbers, so a title that starts with "=" or "-" gets the guard too.
    line(titles, [](qsizetype) { return false; });
    for (const QStringList &row : table.rows) {
        QStringList fields = row;
        // A short row is padded with empty fields up to the column count, and a longer one keeps
        // its extra fields because RowWidth takes the larger of the two.
        fields.resize(RowWidth(table, row));
        line(fields, [&](qsizetype i) { return WrittenAsNumber(TypeOf(table, i), fields.at(i)); });
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// The entry names are the paths the content types and relationships point to; renaming one here
// means changing it there as well, or a reader will not find the part.
QByteArray Xlsx(const Table &table)
{
    StoredZip zip;
    zip.add("[Content_Types].xml", ContentTypesXml());
    zip.add("_rels/.rels", PackageRelationshipsXml());
    zip.add("xl/workbook.xml", WorkbookXml());
    zip.add("xl/_rels/workbook.xml.rels", WorkbookRelationshipsXml());
    zip.add("xl/styles.xml", StylesXml());
    zip.add("xl/worksheets/sheet1.xml", WorksheetXml(table));
    return zip.finish();
}

} // namespace Sheet
