/*
 * Turns exported sheets back into rows of text that a test can compare. readBackWithSsconvert()
 * stores the workbook in a temporary folder, has ssconvert write a CSV file beside it and hands
 * that text to parseCsv(), which also works alone. The parser goes through the text once, looking
 * one character ahead.
 */
#include "SheetFiles.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace SheetFiles {

// RFC 4180 records; a line ends at LF or CRLF, a CR elsewhere is part of its field.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a""b" gives a"b. The extra step skips
            // the second quote, which would otherwise close the field.
            if (c == u'"' && next == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r' && next == u'\n') {
            // Drops just the CR; the LF that follows ends the record in the next round.
            continue;
        } else if (c == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // Adds a last record that has no line end. After "a,b" and LF both are empty, so no extra row
    // appears, while "a," still gives its second, empty field.
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

QString ssconvertPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
}

// The workbook converted to CSV by gnumeric's ssconvert; empty with `error` set on failure.
QList<QStringList> readBackWithSsconvert(const QByteArray &xlsx, QString *error)
{
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.xlsx")));
    if (!in.open(QIODevice::WriteOnly) || in.write(xlsx) != xlsx.size()) {
        *error = QStringLiteral("cannot write the workbook");
        return {};
    }
    // Flushes the workbook to disk before ssconvert opens it.
    in.close();
    QProcess convert;
    convert.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    convert.start(ssconvertPath(), {QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_csv"), in.fileName(),
                                    dir.filePath(QStringLiteral("out.csv"))});
    // Also false when the program could not be started or runs longer than five minutes.
    if (!convert.waitForFinished(300000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0) {
        *error = QStringLiteral("ssconvert failed: ") + QString::fromLocal8Bit(convert.readAllStandardOutput());
        return {};
    }
    QFile out(dir.filePath(QStringLiteral("out.csv")));
    if (!out.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("ssconvert wrote nothing");
        return {};
    }
    return parseCsv(QString::fromUtf8(out.readAll()));
}

} // namespace SheetFiles
