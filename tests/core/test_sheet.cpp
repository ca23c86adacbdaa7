// Tables written for spreadsheet programs: CSV with its formula guard and quoting, and the
// workbook, taken apart here (ZIP entries with their CRCs, the parts as XML, every cell's type,
// format and text) and, where gnumeric's ssconvert is installed, read back by a real
// spreadsheet program.

#include "AppendOnly.h"
#include "FileSizeLimit.h"
#include "SheetFiles.h"

#include "core/Sheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using Sheet::CellType;
// Both enums travel through QTest data columns: addColumn and QFETCH find a type by its metatype.
// The macro specialises a Qt template, so it has to stand at global scope, before the unnamed
// namespace opens.
Q_DECLARE_METATYPE(Sheet::CellType)
Q_DECLARE_METATYPE(Sheet::SaveError)

namespace {

// Three bytes, the UTF-8 byte order mark. csvTable drops it with mid(3), so the length there has
// to follow any change here.
const QByteArray kBom("\xEF\xBB\xBF");

// ---- reading a CSV file ----


// ---- reading a workbook ----

quint32 u16(const QByteArray &b, qsizetype at)
{
    // The quint8 casts matter where char is signed: without them a byte such as 0xFF would widen
    // to 0xFFFFFFFF and spoil the higher bits. Little-endian, so the bytes 50 4B give 0x4B50. The
    // caller keeps at + 1 inside the array.
    return quint8(b.at(at)) | quint32(quint8(b.at(at + 1))) << 8;
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    // u16 already returns a quint32, so shifting the upper half by 16 cannot run into a sign bit.
    // The bytes 50 4B 01 02 give 0x02014b50, the directory entry signature tested below.
    return u16(b, at) | u16(b, at + 2) << 16;
}

// The entries of a ZIP archive of stored entries, found through its central directory; each
// local header is checked against its directory entry and each entry's data against its CRC.
// Returns what is wrong, empty when nothing is.
QString readStoredZip(const QByteArray &zip, QMap<QString, QByteArray> *entries)
{
    // 22 bytes is the fixed length of the end record. Anything shorter would make the start
    // computed next negative.
    if (zip.size() < 22)
        return QStringLiteral("too short");
    const qsizetype end = zip.size() - 22;  // the writer adds no archive comment
    if (u32(zip, end) != 0x06054b50)
        return QStringLiteral("no end of central directory record");
    const quint32 count = u16(zip, end + 10);
    const quint32 directorySize = u32(zip, end + 12);
    const quint32 directoryOffset = u32(zip, end + 16);
    // The count for this disk must equal the total count, so the archive is in one piece, and the
    // directory must stop exactly where the end record starts. For a directory of 300 bytes at
    // offset 2000, the end record has to be at 2300.
    if (u16(zip, end + 8) != count || directoryOffset + directorySize != quint32(end))
        return QStringLiteral("end record does not frame the directory");
    qsizetype at = directoryOffset;
    // The expected start of the next entry: 0 for the first, then the end of the previous entry's
    // data. An entry that leaves a gap, overlaps another or comes out of directory order does not
    // match it.
    qsizetype dataEnd = 0;  // entries lie one after the other, before the directory
    for (quint32 i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a directory entry. The bound is tested first, so the field
        // reads that follow stay in front of the end record.
        if (at + 46 > end || u32(zip, at) != 0x02014b50)
            return QStringLiteral("bad directory entry %1").arg(i);
        const quint32 method = u16(zip, at + 10);
        const quint32 crc = u32(zip, at + 16);
        const quint32 packed = u32(zip, at + 20);
        const quint32 size = u32(zip, at + 24);
        const quint32 nameLength = u16(zip, at + 28);
        const quint32 extraLength = u16(zip, at + 30);
        const quint32 commentLength = u16(zip, at + 32);
        const quint32 local = u32(zip, at + 42);
        const QByteArray name = zip.mid(at + 46, nameLength);
        // Method 0 means the bytes lie in the archive as they are, so both sizes must agree and
        // the data can be cut out without inflating anything.
        if (method != 0 || packed != size)
            return QStringLiteral("%1 is not stored").arg(QString::fromLatin1(name));
        if (qsizetype(local) != dataEnd || local + 30 > directoryOffset || u32(zip, local) != 0x04034b50)
            return QStringLiteral("%1: bad local header").arg(QString::fromLatin1(name));
        // The directory entry has one two-byte field more near its start, so each of these fields
        // sits two bytes earlier in the local header: the CRC at 14 instead of 16, the name length
        // at 26 instead of 28.
        if (u16(zip, local + 8) != method || u32(zip, local + 14) != crc || u32(zip, local + 18) != packed
            || u32(zip, local + 22) != size || u16(zip, local + 26) != nameLength
            || zip.mid(local + 30, nameLength) != name)
            return QStringLiteral("%1: local header differs from the directory").arg(QString::fromLatin1(name));
        // The length of the extra field is taken from the local header itself, since ZIP lets it
        // differ from the one in the directory.
        const qsizetype dataStart = local + 30 + nameLength + u16(zip, local + 28);
        if (dataStart + size > directoryOffset)
            return QStringLiteral("%1: data runs into the directory").arg(QString::fromLatin1(name));
        const QByteArray data = zip.mid(dataStart, size);
        // The checksum comes from the code under test, so by itself this shows only that writer
        // and function agree. The crc32 test ties the function to known values.
        if (Sheet::Crc32(data) != crc)
            return QStringLiteral("%1: CRC mismatch").arg(QString::fromLatin1(name));
        entries->insert(QString::fromLatin1(name), data);
        dataEnd = dataStart + size;
        // The three variable lengths are not bounded here. If they run too far, at passes the end
        // record, and either the test at the top of the loop or the one after it reports that.
        at += 46 + nameLength + extraLength + commentLength;
    }
    // Both chains must close without a remainder: the directory entries at the end record, the
    // data of the last entry at the directory.
    if (at != end || dataEnd != directoryOffset)
        return QStringLiteral("stray bytes in the archive");
    return QString();
}

// The DOS time (low 16 bits) and date (high 16 bits) of each local header and each directory
// entry of an archive readStoredZip accepts, by entry name and header.
QMap<QString, quint32> zipStamps(const QByteArray &zip)
{
    // Nothing is checked in here: offsets and lengths are used as read, so readStoredZip must have
    // accepted the archive first.
    QMap<QString, quint32> stamps;
    const qsizetype end = zip.size() - 22;
    qsizetype at = u32(zip, end + 16);
    for (quint32 i = 0, count = u16(zip, end + 10); i < count; ++i) {
        const QString name = QString::fromLatin1(zip.mid(at + 46, u16(zip, at + 28)));
        // Time and date are neighbouring 16-bit fields, time first, so one 32-bit read yields both
        // with the date on top. They start at byte 12 of a directory entry and at byte 10 of a
        // local header.
        stamps.insert(name + QStringLiteral(", directory"), u32(zip, at + 12));
        stamps.insert(name + QStringLiteral(", local header"), u32(zip, u32(zip, at + 42) + 10));
        at += 46 + u16(zip, at + 28) + u16(zip, at + 30) + u16(zip, at + 32);
    }
    return stamps;
}

// A text as OOXML escapes it: "_xHHHH_" stands for the character HHHH, as spreadsheet programs
// read it.
QString unescapeXstring(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Near the end of the text mid returns fewer than four characters. That does no harm,
        // because the length test in the condition comes before hex is looked at.
        const QString hex = text.mid(i + 2, 4);
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_'
            && std::all_of(hex.cbegin(), hex.cend(), [](QChar c) { return QStringLiteral("0123456789abcdefABCDEF").contains(c); })) {
            out += QChar(char16_t(hex.toUInt(nullptr, 16)));
            // An escape is seven characters long: six are skipped here and one by the loop. The
            // scan goes on behind it, so "_x005F_x0041_" becomes "_x0041_": the first escape gives
            // the underscore, and the "x0041_" left over starts no new one.
            i += 6;
            continue;
        }
        out += text.at(i);
    }
    return out;
}

// A default Cell is also what cells.value() returns for a reference that is not there, and it
// looks like a number with no text. A test of the type alone therefore proves little; check
// contains() or the text as well.
struct Cell
{
    QString type;   // the t attribute: "inlineStr", or empty for a number
    int style = 0;  // the s attribute
    QString text;   // the number as written, or the string as a spreadsheet program reads it
    bool formula = false;
};

// Formatting is found by position: a cell's style is an index into numberFormatOfStyle and
// fontOfStyle, the font id found there is an index into boldFont, and the number format id is a
// key of formatCodes. When error is not empty the other members may be filled only in part, so
// tests look at error first.
struct Workbook
{
    QMap<QString, QByteArray> parts;
    QMap<QString, Cell> cells;       // by reference, "A1"
    QList<int> rowNumbers;
    QString dimension;
    QList<int> numberFormatOfStyle;  // cellXfs: numFmtId
    QList<int> fontOfStyle;          // cellXfs: fontId
    QList<bool> boldFont;
    QMap<int, QString> formatCodes;  // custom numFmts
    QString error;
};

QString xmlError(const QString &part, const QXmlStreamReader &xml)
{
    return QStringLiteral("%1: %2").arg(part, xml.errorString());
}

// Works in stages: unpack the archive, parse every part once, then collect the cells and last the
// styles. A fault in the archive or in the XML of a part ends the reading at once, with the reason
// in error.
Workbook readWorkbook(const QByteArray &bytes)
{
    Workbook book;
    book.error = readStoredZip(bytes, &book.parts);
    if (!book.error.isEmpty())
        return book;
    // Parts that are not interpreted below, such as the relationships, are covered only by this
    // pass. atEnd also turns true on an error, so a malformed part ends the inner loop.
    for (auto it = book.parts.cbegin(); it != book.parts.cend(); ++it) {
        QXmlStreamReader xml(it.value());
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError()) {
            book.error = xmlError(it.key(), xml);
            return book;
        }
    }

    QXmlStreamReader sheet(book.parts.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    // The reference of the cell element seen last. The v, t and f elements inside a cell carry no
    // reference of their own, so they are booked to this one.
    QString reference;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        // This is a view into the reader's own data. readElementText moves the reader on, so name
        // must not be used after that call.
        const auto name = sheet.name();
        const QXmlStreamAttributes a = sheet.attributes();
        if (name == u"dimension") {
            book.dimension = a.value(QLatin1String("ref")).toString();
        } else if (name == u"row") {
            book.rowNumbers << a.value(QLatin1String("r")).toInt();
        } else if (name == u"c") {
            reference = a.value(QLatin1String("r")).toString();
            // The index operator creates the entry even when the element has no value. That is why
            // contains() tells a cell that was written from one that was left out.
            Cell &cell = book.cells[reference];
            cell.type = a.value(QLatin1String("t")).toString();
            cell.style = a.value(QLatin1String("s")).toInt();
        } else if (name == u"v") {
            // The number stays text and is not converted, so tests can tell "-3.00" from "-3".
            book.cells[reference].text = sheet.readElementText();
        } else if (name == u"t") {
            // Appended, not assigned, because a string may be spread over several t elements. Each
            // piece is unescaped by itself.
            book.cells[reference].text += unescapeXstring(sheet.readElementText());
        } else if (name == u"f") {
            book.cells[reference].formula = true;
        }
    }
    if (sheet.hasError())
        book.error = xmlError(QStringLiteral("sheet1.xml"), sheet);

    QXmlStreamReader styles(book.parts.value(QStringLiteral("xl/styles.xml")));
    // Remembers which of the three lists started last. Both cellStyleXfs and cellXfs hold xf
    // elements, but a cell's s attribute counts only those of cellXfs; taking in the others would
    // shift every index.
    QString list;
    while (!styles.atEnd()) {
        styles.readNext();
        if (!styles.isStartElement())
            continue;
        const auto name = styles.name();
        const QXmlStreamAttributes a = styles.attributes();
        if (name == u"cellXfs" || name == u"cellStyleXfs" || name == u"fonts") {
            list = name.toString();
        } else if (name == u"numFmt") {
            book.formatCodes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        } else if (name == u"xf" && list == u"cellXfs") {
            book.numberFormatOfStyle << a.value(QLatin1String("numFmtId")).toInt();
            book.fontOfStyle << a.value(QLatin1String("fontId")).toInt();
        } else if (name == u"font") {
            // Each font starts out as not bold, and a b element inside it turns the last entry to
            // true. The list thus gets one entry per font and keeps the order that fontId counts
            // in.
            book.boldFont << false;
        } else if (name == u"b" && list == u"fonts") {
            book.boldFont.last() = true;
        }
    }
    return book;
}

// The format code a style shows its number with ("@" for text).
QString formatCodeOf(const Workbook &book, int style)
{
    // An unknown style gives -1, and an id with no known code gives text such as "?7". Neither
    // equals an expected format, so the comparison fails and shows the id. A code defined in the
    // workbook wins over the built-in table.
    const int id = book.numberFormatOfStyle.value(style, -1);
    static const QMap<int, QString> builtIn{{0, "General"}, {1, "0"}, {2, "0.00"}, {49, "@"}};
    return book.formatCodes.value(id, builtIn.value(id, QStringLiteral("?%1").arg(id)));
}

// The title takes the first line, so the first field lands in cell A2 of a workbook and on the
// second line of a CSV. csvField spells out the same title in its expected bytes.
Sheet::Table oneColumn(CellType type, const QStringList &fields)
{
    Sheet::Table table;
    table.columns = {{QStringLiteral("列"), type}};
    for (const QString &f : fields)
        table.rows << QStringList{f};
    return table;
}

} // namespace

// QTest calls each slot once per row of the _data slot with the same name, all on one object, so
// members keep their values from row to row.
class TestSheet : public QObject
{
    Q_OBJECT

    // What the spreadsheet program made of the cases of spreadsheetReadsBack, converted once.
    bool m_readBackDone = false;
    // Kept along with the result, so if the conversion fails, every row of spreadsheetReadsBack
    // reports the same error and the program is not started again.
    QString m_readBackError;
    QList<QStringList> m_readBack;

    // Each entry holds the row name, the column type, the field given and the text expected back.
    // The position counts: case i is data row i and comes back as row i + 1, below the titles.
    static QList<std::tuple<const char *, CellType, QString, QString>> readBackCases()
    {
        // Contains &, < and >, which have to be escaped in the sheet's XML and must come back
        // unchanged.
        const QString address = QStringLiteral("http://auction1.paipai.com/0A1B2C3D0000000004010000012345?ptag=1&x=<y>");
        // Only plain amounts change their look, "-3.00" to "-3", because the program prints the
        // number and not the text it was written from. What is no plain number, such as "5%" or 16
        // digits, must come back letter for letter even from the number column.
        return {
            {"order number", CellType::Text, "202612160001234567890", "202612160001234567890"},
            {"leading zeros", CellType::Text, "0012345", "0012345"},
            {"client code", CellType::Text, "012345678901", "012345678901"},
            {"item address", CellType::Text, address, address},
            {"amount -3.00", CellType::Number, "-3.00", "-3"},
            {"amount 59.99", CellType::Number, "59.99", "59.99"},
            {"amount 3.20", CellType::Number, "3.20", "3.2"},
            {"amount as text column", CellType::Text, "-3.00", "-3.00"},
            {"rate with percent sign", CellType::Number, "5%", "5%"},
            {"too many digits for a number", CellType::Number, "1234567890123456", "1234567890123456"},
            {"formula text", CellType::Text, "=1+1", "=1+1"},
            {"formula in a number column", CellType::Number, "=1+1", "=1+1"},
            {"chinese", CellType::Text, "韩版修身纯棉T恤 男款", "韩版修身纯棉T恤 男款"},
            {"line break", CellType::Text, "第一行\n第二行", "第一行\n第二行"},
            {"carriage return", CellType::Text, "a\rb", "a\rb"},
            {"local time with zone", CellType::Text, "2026-12-16 18:40:00 +08:00", "2026-12-16 18:40:00 +08:00"},
            {"control character dropped", CellType::Text, QStringLiteral("a") + QChar(1) + QStringLiteral("b"), "ab"},
            {"date-like text", CellType::Text, "2026-12-16", "2026-12-16"},
        };
    }

private slots:
    void crc32_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("empty") << QByteArray() << quint32(0);
        QTest::newRow("a") << QByteArray("a") << quint32(0xE8B7BE43);
        QTest::newRow("check value") << QByteArray("123456789") << quint32(0xCBF43926);
        QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << quint32(0x414FA339);
        // The length is passed because the data holds a zero byte, where a plain literal would be
        // cut off. Bytes from 0x80 up show whether the function treats char as unsigned.
        QTest::newRow("high bytes") << QByteArray("\xFF\x80\x00\x7F", 4) << quint32(0xDECEAEC0);
    }

    void crc32()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, crc);
        QCOMPARE(Sheet::Crc32(data), crc);
    }

    // One field in a column of the given type, as the CSV line holds it.
    void csvField_data()
    {
        QTest::addColumn<CellType>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        const CellType text = CellType::Text;
        const CellType number = CellType::Number;
        // A field whose first character could start a formula gets an apostrophe in front, so that
        // a spreadsheet program takes it for text.
        QTest::newRow("equals") << text << "=1+1" << "'=1+1";
        QTest::newRow("plus") << text << "+1" << "'+1";
        QTest::newRow("minus") << text << "-3.00" << "'-3.00";
        QTest::newRow("at") << text << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << text << "\tcmd" << "'\tcmd";
        // The guard goes on before the quoting, so the apostrophe stands inside the quotes. The
        // quotes are there because of the CR.
        QTest::newRow("carriage return") << text << "\rcmd" << "\"'\rcmd\"";
        // In a number column a plain number keeps its minus sign unguarded, while the same "-3.00"
        // in a text column gets the apostrophe.
        QTest::newRow("number -3.00") << number << "-3.00" << "-3.00";
        QTest::newRow("number 59.99") << number << "59.99" << "59.99";
        QTest::newRow("number column, formula") << number << "=1+1" << "'=1+1";
        // This row and the next three start with a minus but are no plain number of at most 15
        // digits, so the column type does not exempt them from the guard.
        QTest::newRow("number column, -5%") << number << "-5%" << "'-5%";
        QTest::newRow("number column, lone minus") << number << "-" << "'-";
        QTest::newRow("number column, -1e5") << number << "-1e5" << "'-1e5";
        QTest::newRow("number column, 16 digits") << number << "-1234567890123456" << "'-1234567890123456";
        QTest::newRow("identifier") << text << "0012345" << "0012345";
        QTest::newRow("bare CR inside") << text << "a\rb" << "\"a\rb\"";
        QTest::newRow("LF inside") << text << "a\nb" << "\"a\nb\"";
        QTest::newRow("comma") << text << "a,b" << "\"a,b\"";
        QTest::newRow("quotes doubled") << text << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        // Both steps in order: =a,"b" is first guarded to '=a,"b", then its quotes are doubled and
        // the whole is wrapped in quotes.
        QTest::newRow("guarded and quoted") << text << "=a,\"b\"" << "\"'=a,\"\"b\"\"\"";
        // Only the first character decides about the guard.
        QTest::newRow("minus inside") << text << "a-b" << "a-b";
        QTest::newRow("chinese") << text << "纯棉T恤" << "纯棉T恤";
        QTest::newRow("empty") << text << "" << "";
    }

    void csvField()
    {
        QFETCH(CellType, type);
        QFETCH(QString, field);
        QFETCH(QString, written);
        const QByteArray csv = Sheet::Csv(oneColumn(type, {field}));
        // Compares the whole output, so the mark at the start, the title line and the CRLF after
        // the last line are checked with every row.
        QCOMPARE(csv, kBom + QStringLiteral("列\r\n%1\r\n").arg(written).toUtf8());
    }

    // Titles guarded like text, a short row filled with blank fields, a field beyond the last
    // column kept, and the lines read back by a CSV reader as the fields given.
    void csvTable()
    {
        Sheet::Table table;
        table.columns = {{"-名称"}, {"金额", CellType::Number}, {"备注"}};
        // The second row has one field for three columns and the third has four. The expected
        // lines are therefore "台灯,," and one that ends in an extra field.
        table.rows = {{"纯棉T恤", "-3.00", "多行\r\n备注"}, {"台灯"}, {"a", "1.5", "b", "extra"}};
        const QByteArray csv = Sheet::Csv(table);
        QVERIFY(csv.startsWith(kBom));
        QCOMPARE(QString::fromUtf8(csv.mid(3)),
                 QString("'-名称,金额,备注\r\n纯棉T恤,-3.00,\"多行\r\n备注\"\r\n台灯,,\r\na,1.5,b,extra\r\n"));
        // The apostrophe survives the reading because the guard is part of the field's content,
        // unlike the quotes, which the parser takes off.
        QCOMPARE(SheetFiles::parseCsv(QString::fromUtf8(csv.mid(3))),
                 (QList<QStringList>{{"'-名称", "金额", "备注"}, {"纯棉T恤", "-3.00", "多行\r\n备注"}, {"台灯", "", ""},
                                     {"a", "1.5", "b", "extra"}}));
    }

    // The package: six stored entries whose local headers agree with the directory and whose
    // CRCs hold, every part well-formed XML, each part the content types and relationships name
    // present.
    void xlsxPackage()
    {
        const Workbook book = readWorkbook(Sheet::Xlsx(oneColumn(CellType::Text, {"a"})));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        // keys() comes sorted from the QMap, so this checks which parts exist and not their order
        // in the archive.
        QCOMPARE(book.parts.keys(),
                 (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                              "xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
        const QByteArray types = book.parts.value("[Content_Types].xml");
        for (const char *part : {"/xl/workbook.xml", "/xl/worksheets/sheet1.xml", "/xl/styles.xml"})
            QVERIFY2(types.contains(QByteArray("PartName=\"") + part + '"'), part);
        // Targets are relative to the folder that holds the _rels folder, here the package root.
        // Those of the workbook start from xl/, so "worksheets/sheet1.xml" there means
        // xl/worksheets/sheet1.xml. Part names in the content types begin with a slash instead.
        QVERIFY(book.parts.value("_rels/.rels").contains("Target=\"xl/workbook.xml\""));
        const QByteArray workbookLinks = book.parts.value("xl/_rels/workbook.xml.rels");
        QVERIFY(workbookLinks.contains("Target=\"worksheets/sheet1.xml\""));
        QVERIFY(workbookLinks.contains("Target=\"styles.xml\""));
    }

    // Every entry, in its local header and in the directory, carries the moment of the export
    // in the PC's own time, as a ZIP's DOS date and time (to two seconds) hold it.
    void xlsxEntriesCarryTheExportTime()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const QByteArray xlsx = Sheet::Xlsx(oneColumn(CellType::Text, {"a"}));
        const QDateTime after = QDateTime::currentDateTime();
        QMap<QString, QByteArray> parts;
        const QString error = readStoredZip(xlsx, &parts);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QMap<QString, quint32> stamps = zipStamps(xlsx);
        // Two stamps per entry, so six parts must give twelve.
        QCOMPARE(stamps.size(), 2 * parts.size());
        // A DOS time counts in steps of two seconds and so may lie before the moment it was taken.
        // The lower bound is rounded down the same way: 18:40:07.350 becomes 18:40:06.000.
        const QDateTime earliest = before.addMSecs(-before.time().msec()).addSecs(-(before.time().second() % 2));
        for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
            // The date packs years since 1980 in the top seven bits, then four bits of month and
            // five of day: 2026-12-16 is 46, 12, 16, or 0x5D90. The time packs hours, minutes and
            // half seconds: 18:40:06 is 18, 40, 3, or 0x9503.
            const quint32 date = it.value() >> 16;
            const quint32 time = it.value() & 0xFFFF;
            const QDateTime seen(QDate(int(1980 + (date >> 9)), int((date >> 5) & 15), int(date & 31)),
                                 QTime(int(time >> 11), int((time >> 5) & 63), int((time & 31) * 2)));
            QVERIFY2(seen >= earliest && seen <= after,
                     qPrintable(it.key() + QStringLiteral(": ") + seen.toString(Qt::ISODate)));
        }
    }

    // Each field as the cell holds it: its kind, its format and its text or number.
    void xlsxCell_data()
    {
        QTest::addColumn<CellType>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("number");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("format");
        const CellType text = CellType::Text;
        const CellType number = CellType::Number;
        QTest::newRow("order number") << text << "202612160001234567890" << false << "202612160001234567890" << "@";
        QTest::newRow("leading zeros") << text << "0012345" << false << "0012345" << "@";
        QTest::newRow("formula text") << text << "=1+1" << false << "=1+1" << "@";
        // The format shows as many decimals as the field was written with: two give "0.00", none
        // gives "0".
        QTest::newRow("-3.00") << number << "-3.00" << true << "-3.00" << "0.00";
        QTest::newRow("59.99") << number << "59.99" << true << "59.99" << "0.00";
        QTest::newRow("integer") << number << "120" << true << "120" << "0";
        QTest::newRow("one decimal") << number << "0.5" << true << "0.5" << "0.0";
        QTest::newRow("leading zero integer") << number << "007" << true << "007" << "0";
        // Twelve digits before the point and three after make 15, the most a number cell takes.
        // The next row has 13 and three, 16 in all, and becomes text, since a double does not keep
        // every 16-digit number exactly.
        QTest::newRow("15 digits") << number << "-123456789012.345" << true << "-123456789012.345" << "0.000";
        QTest::newRow("16 digits") << number << "1234567890123.456" << false << "1234567890123.456" << "@";
        // Written with 19 digits yet still a number, so leading zeros do not count towards the 15.
        // With 18 decimals the format is General and not a long run of zeros.
        QTest::newRow("small number") << number << "0.000000000000000001" << true << "0.000000000000000001"
                                      << "General";
        // From here on the fields only resemble numbers. A number needs ASCII digits on both sides
        // of a point, with no plus sign, blank or percent sign; anything else is kept as text,
        // exactly as given.
        QTest::newRow("point first") << number << ".5" << false << ".5" << "@";
        QTest::newRow("point last") << number << "5." << false << "5." << "@";
        QTest::newRow("plus sign") << number << "+5" << false << "+5" << "@";
        QTest::newRow("blank inside") << number << "1 000" << false << "1 000" << "@";
        QTest::newRow("full-width digits") << number << "１２" << false << "１２" << "@";
        QTest::newRow("percent") << number << "5%" << false << "5%" << "@";
        QTest::newRow("markup characters") << text << "<b>&amp;</b>" << false << "<b>&amp;</b>" << "@";
        QTest::newRow("line break") << text << "一\n二" << false << "一\n二" << "@";
        // XML readers turn a bare CR and a CRLF into LF, so the CR comes back only if the writer
        // escapes it.
        QTest::newRow("carriage return") << text << "a\rb\r\n" << false << "a\rb\r\n" << "@";
        QTest::newRow("tab and blanks") << text << " \ta  " << false << " \ta  " << "@";
        // XML 1.0 allows none of these three characters, not even as a character reference. They
        // are added as QChar values because a zero inside a literal would end it.
        QTest::newRow("control characters dropped")
            << text << QString("a") + QChar(0) + QChar(0x1F) + "b" + QChar(0xFFFE) << false << "ab" << "@";
        QTest::newRow("lone surrogates dropped")
            << text << QString("x") + QChar(0xD800) + "y" + QChar(0xDC00) << false << "xy" << "@";
        // One character beyond the 16-bit range, held as two QChars. It must pass the rule that
        // drops lone surrogates.
        QTest::newRow("surrogate pair kept") << text << QString::fromUtf8("\xF0\x9F\x98\x80") << false
                                             << QString::fromUtf8("\xF0\x9F\x98\x80") << "@";
        // Written as it stands, the first part would be read back as "A", so its underscore needs
        // an escape. "_x00_" has only two digits and is no escape.
        QTest::newRow("escape-like text") << text << "_x0041_ and _x00_" << false << "_x0041_ and _x00_" << "@";
        // 32767 characters is the most a spreadsheet cell holds.
        QTest::newRow("long text cut to a cell") << text << QString(40000, 'z') << false << QString(32767, 'z') << "@";
    }

    void xlsxCell()
    {
        QFETCH(CellType, type);
        QFETCH(QString, field);
        QFETCH(bool, number);
        QFETCH(QString, read);
        QFETCH(QString, format);
        const Workbook book = readWorkbook(Sheet::Xlsx(oneColumn(type, {field})));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QVERIFY(book.cells.contains("A2"));
        const Cell cell = book.cells.value("A2");
        QCOMPARE(cell.type, number ? QString() : QString("inlineStr"));
        QCOMPARE(cell.text, read);
        QCOMPARE(formatCodeOf(book, cell.style), format);
        QVERIFY(!cell.formula);
    }

    // Column letters past Z, the bold title row, blank fields left out, a field beyond the
    // last column kept, one row element per row.
    void xlsxLayout()
    {
        Sheet::Table table;
        // Thirty columns run from A to AD: index 25 is Z, 26 is AA and 29 is AD. The extra field
        // of the last row then falls into AE.
        for (int c = 0; c < 30; ++c)
            table.columns.append({QStringLiteral("T%1").arg(c), c == 1 ? CellType::Number : CellType::Text});
        QStringList full;
        for (int c = 0; c < 30; ++c)
            full << QStringLiteral("v%1").arg(c);
        table.rows = {full, {"short", "", "x"}, full + QStringList{"extra"}};
        // This is cell B4, as the titles take row 1. The field was "v1" before, which a number
        // column writes as text, as B2 shows.
        table.rows[2][1] = "1.25";
        const Workbook book = readWorkbook(Sheet::Xlsx(table));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.rowNumbers, (QList<int>{1, 2, 3, 4}));
        // The range covers the widest row, not just the titled columns, which end at AD.
        QCOMPARE(book.dimension, QString("A1:AE4"));
        QCOMPARE(book.cells.value("Z1").text, QString("T25"));
        QCOMPARE(book.cells.value("AA1").text, QString("T26"));
        QCOMPARE(book.cells.value("AD2").text, QString("v29"));
        QCOMPARE(book.cells.value("AE4").text, QString("extra"));
        QCOMPARE(book.cells.value("AE4").type, QString("inlineStr"));
        QVERIFY(!book.cells.contains("B3"));  // blank
        QCOMPARE(book.cells.value("C3").text, QString("x"));
        QVERIFY(!book.cells.contains("D3"));
        QCOMPARE(book.cells.value("B4").type, QString());
        QCOMPARE(book.cells.value("B4").text, QString("1.25"));
        QCOMPARE(book.cells.value("B2").type, QString("inlineStr"));  // "v1" is no number
        const int titleStyle = book.cells.value("A1").style;
        QVERIFY(book.boldFont.value(book.fontOfStyle.value(titleStyle, -1)));
        // The fallback is true here and false in the line above, so a style or font that cannot be
        // found fails both checks.
        QVERIFY(!book.boldFont.value(book.fontOfStyle.value(book.cells.value("A2").style, -1), true));
        QCOMPARE(formatCodeOf(book, titleStyle), QString("@"));
    }

    void emptyTable()
    {
        const Workbook book = readWorkbook(Sheet::Xlsx(Sheet::Table()));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        // With no columns the title row is still written, as a row without cells; in the CSV it is
        // a line with nothing but its CRLF.
        QCOMPARE(book.rowNumbers, QList<int>{1});
        QVERIFY(book.cells.isEmpty());
        QCOMPARE(Sheet::Csv(Sheet::Table()), kBom + "\r\n");
    }

    // A real spreadsheet program's reading of the workbook: identifiers exact, amounts as
    // numbers (printed as the program prints numbers), no formula run.
    void spreadsheetReadsBack_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("read");
        const auto cases = readBackCases();
        // The index is passed on because the test needs it twice: to find the row in the read-back
        // table and to look up the column type.
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(std::get<0>(cases.at(i))) << i << std::get<3>(cases.at(i));
    }

    void spreadsheetReadsBack()
    {
        QFETCH(int, row);
        QFETCH(QString, read);
        if (SheetFiles::ssconvertPath().isEmpty())
            QSKIP("gnumeric's ssconvert is not installed");
        if (!m_readBackDone) {
            // One workbook for all cases: a text and a number column, each case in its row.
            Sheet::Table table;
            table.columns = {{"文本"}, {"数值", CellType::Number}};
            for (const auto &[name, type, field, expected] : readBackCases())
                table.rows << (type == CellType::Text ? QStringList{field, ""} : QStringList{"", field});
            // Converted on the first row that gets here. The flag is set whether or not it worked.
            m_readBack = SheetFiles::readBackWithSsconvert(Sheet::Xlsx(table), &m_readBackError);
            m_readBackDone = true;
        }
        QVERIFY2(m_readBackError.isEmpty(), qPrintable(m_readBackError));
        QCOMPARE(m_readBack.value(0), (QStringList{"文本", "数值"}));
        // One further down, because of the titles. value() gives an empty list when rows are
        // missing, so the size check fails before at() could go out of range.
        const QStringList cells = m_readBack.value(row + 1);
        QCOMPARE(cells.size(), 2);
        const bool textColumn = std::get<1>(readBackCases().at(row)) == CellType::Text;
        QCOMPARE(cells.at(textColumn ? 0 : 1), read);
        // The other column was left blank and has to stay so, which shows that the value did not
        // slip into the wrong column.
        QCOMPARE(cells.at(textColumn ? 1 : 0), QString());
    }

    // Thousands of rows: a sound archive with every row, read back whole.
    void bigTable()
    {
        Sheet::Table table;
        table.columns = {{"订单编号"}, {"购买时间"}, {"价格", CellType::Number}, {"返现金额", CellType::Number},
                         {"状态"}, {"是否已返"}};
        constexpr int kRows = 5000;
        for (int i = 0; i < kRows; ++i) {
            // The counter is padded to five digits, so each order number has 21, too many for a
            // number cell: i = 7 gives 202612160001234500007.
            table.rows << QStringList{QStringLiteral("2026121600012345%1").arg(i, 5, 10, QLatin1Char('0')),
                                      "2026-12-16 18:40:00", QStringLiteral("%1.99").arg(i), "-0.50", "已确认", "否"};
        }
        const QByteArray xlsx = Sheet::Xlsx(table);
        const Workbook book = readWorkbook(xlsx);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.rowNumbers.size(), kRows + 1);
        QCOMPARE(book.rowNumbers.last(), kRows + 1);
        // Row i of the table is sheet row i + 2, so i = 4999 is row 5001.
        QCOMPARE(book.cells.value("A5001").text, QString("202612160001234504999"));
        QCOMPARE(book.cells.value("C5001").text, QString("4999.99"));
        QCOMPARE(book.cells.value("C5001").type, QString());

        // Only the second half needs the program; the checks above have already run by now.
        if (SheetFiles::ssconvertPath().isEmpty())
            QSKIP("gnumeric's ssconvert is not installed");
        QString error;
        const QList<QStringList> read = SheetFiles::readBackWithSsconvert(xlsx, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.size(), kRows + 1);
        // The price and the cashback come back as the program prints numbers, "-0.50" as "-0.5",
        // while the order number keeps all its digits.
        QCOMPARE(read.at(1), (QStringList{"202612160001234500000", "2026-12-16 18:40:00", "0.99", "-0.5", "已确认", "否"}));
        QCOMPARE(read.last(),
                 (QStringList{"202612160001234504999", "2026-12-16 18:40:00", "4999.99", "-0.5", "已确认", "否"}));
    }
    // A file is saved whole or not at all. Past a size limit (a disk filling up: the first
    // write takes only what fits, the next fails) or where no file can be made, the save says
    // so, a file that was there keeps every byte, and no partial or temporary file is left.
    void saveFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");  // 0: none
        QTest::addColumn<Sheet::SaveError>("error");
        QTest::addColumn<bool>("ownerOnly");  // saved readable by its owner only (an old file is 0644)
        QTest::newRow("new file") << "out.xlsx" << false << 2000000 << 0 << Sheet::SaveError::None << false;
        QTest::newRow("replaces a whole file") << "out.xlsx" << true << 2000000 << 0 << Sheet::SaveError::None << false;
        // The folder is not to be created for the caller. The listing at the end of saveFile would
        // show it.
        QTest::newRow("no such folder") << "missing/out.xlsx" << false << 1000 << 0 << Sheet::SaveError::CannotCreate << false;
        QTest::newRow("past the limit, replacing") << "out.xlsx" << true << 2000000 << 61440 << Sheet::SaveError::WriteFailed << false;
        QTest::newRow("past the limit, new file") << "out.csv" << false << 2000000 << 61440 << Sheet::SaveError::WriteFailed << false;
        // Small enough to wait in the file's buffer: the failure comes with the final flush.
        QTest::newRow("buffered bytes past the limit") << "out.csv" << true << 8000 << 1024 << Sheet::SaveError::WriteFailed << false;
        QTest::newRow("new file, owner only") << "out.pending" << false << 1000 << 0 << Sheet::SaveError::None << true;
        // The old file is 0644 and the result must be 0600: the mode follows the request and is
        // not taken over from the file being replaced.
        QTest::newRow("replaces a file others read, owner only") << "out.pending" << true << 1000 << 0 << Sheet::SaveError::None << true;
        QTest::newRow("past the limit, owner only") << "out.pending" << true << 2000000 << 61440 << Sheet::SaveError::WriteFailed << true;
    }

    void saveFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, oldFile);
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(Sheet::SaveError, error);
        QFETCH(bool, ownerOnly);
#ifndef Q_OS_UNIX
        if (limit > 0)
            QSKIP("a file size limit is POSIX only");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        const QByteArray old = QByteArray("a complete earlier export\r\n").repeated(100);
        if (oldFile) {
            // The block closes the file, so the old bytes are on disk before the save starts.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
            const QFile::Permissions othersRead = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
            // The mode is set outright, since the one a new file gets depends on the umask.
            QVERIFY(!ownerOnly || f.setPermissions(othersRead));
        }
        // Rows that ask for no mode pass an empty set, and their file mode is not checked.
        const QFile::Permissions permissions = ownerOnly ? QFile::ReadOwner | QFile::WriteOwner : QFile::Permissions();
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char('a' + (i * 7 + i / 13) % 26);

        Sheet::SaveResult saved;
        if (limit > 0) {
#ifdef Q_OS_UNIX
            // The limit object lives only for this block, so it is gone before the checks below;
            // saved is declared outside for that reason.
            FileSizeLimit fileLimit(limit);
            // Without a working limit the save would simply succeed, and the row would fail with a
            // misleading message.
            QVERIFY(fileLimit.active());
            saved = Sheet::SaveFile(path, data, permissions);
#endif
        } else {
            saved = Sheet::SaveFile(path, data, permissions);
        }

        QCOMPARE(saved.error, error);
        QCOMPARE(saved.ok(), error == Sheet::SaveError::None);
        // True whenever a file stood at the path, even if the save failed and that file is still
        // there.
        QCOMPARE(saved.replaced, oldFile);
        QCOMPARE(saved.detail.isEmpty(), saved.ok());
        QFile file(path);
        const QByteArray expected = saved.ok() ? data : old;
        // After a failed save with no earlier file there must be nothing at the path, not even a
        // shortened file.
        QCOMPARE(file.exists(), saved.ok() || oldFile);
        if (file.exists()) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QCOMPARE(bytes.size(), expected.size());
            // A plain truth value, so a mismatch in two million bytes does not fill the log; the
            // size check before it prints both lengths.
            QVERIFY(bytes == expected);
#ifdef Q_OS_UNIX
            // A failed save leaves the old file's mode as it was too.
            if (ownerOnly) {
                struct stat st = {};
                QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
                // The mask drops the file type bits that st_mode also carries.
                QCOMPARE(st.st_mode & 0777, saved.ok() ? mode_t(0600) : mode_t(0644));
            }
#endif
        }
        // Nothing else in the folder: no temporary file left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 file.exists() ? QStringList{QFileInfo(path).fileName()} : QStringList());
    }

    // The last step refused: every byte written, but the new file may not take the old one's
    // place (the old file is append-only, so nothing may be renamed over it). A failed save,
    // the old file as it was, no temporary file left.
    void saveFileReplacementRefused()
    {
#ifndef Q_OS_LINUX
        QSKIP("the append-only attribute is Linux only");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("out.xlsx");
        const QByteArray old("a complete earlier export\r\n");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        if (!SetAppendOnly(path, true))
            QSKIP("no right to set the append-only attribute, or not on this file system");
        const Sheet::SaveResult saved = Sheet::SaveFile(path, QByteArray(100000, 'x'));
        // Cleared before the result is looked at: a failing check returns from the function at
        // once, and the temporary folder could not be removed while the file in it is append-only.
        QVERIFY(SetAppendOnly(path, false));

        QCOMPARE(saved.error, Sheet::SaveError::WriteFailed);
        QVERIFY(!saved.ok());
        // As in saveFile, this says that a file was there, not that it was exchanged; the bytes
        // read below are still the old ones.
        QVERIFY(saved.replaced);
        QVERIFY(!saved.detail.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"out.xlsx"});
#endif
    }
};

// The guiless form sets up a core application only, so the tests run without a display. The moc
// include after it is needed because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestSheet)
#include "test_sheet.moc"
