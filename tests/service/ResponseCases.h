/*
 * Builds a table of HTTP replies as literal bytes, each paired with two expectations: what parsing
 * alone yields (status and body bytes) and what fetching a text yields (success and decoded
 * string). The two are kept apart because a reply can parse well and still give no text, as the
 * 404 row does. Small helpers assemble the replies that would be error-prone to type, such as
 * chunked bodies and runs of interim replies. The table is built anew on each call, so callers
 * share no state.
 */
#pragma once
// Raw replies and what each must give, shared by the parser test (fed whole, byte by byte and
// split at every offset) and the FetchText test (sent by the scripted server, which then
// closes the connection).

#include <QByteArray>
#include <QList>
#include <QString>

// An aggregate filled by position in responseCases(), so reordering or inserting a field means
// changing every row.
struct ResponseCase
{
    // Not owned: the rows give string literals, which outlive any copy of the case.
    const char *name;
    // Built from literals up to the first zero byte, so a row holding a NUL would need an explicit
    // length.
    QByteArray raw;
    int status;        // 0: the parser rejects the reply
    // Bytes after the chunk framing is removed but before decoding. Rows with status 0 expect it
    // empty even where some bytes arrived, as with "short" of 10.
    QByteArray body;   // the body the parser delivers
    // True for the 200 and 204 rows, including those whose bytes can't be decoded; false for the
    // other statuses and for rejected replies.
    bool fetchOk;      // whether FetchText returns a text
    // One bad sequence empties the whole text: "a" followed by a lone E4 gives "", not "a". A
    // valid character outside the code page becomes a single "?", however many bytes it took.
    QString text;      // that text
};

// A chunked reply whose chunks are the given pieces of the body.
inline QByteArray chunkedReply(const QList<QByteArray> &chunks)
{
    // Sizes are written in hexadecimal, so a 26-byte piece gets "1a". No piece may be empty: its
    // size 0 would read as the closing chunk and end the body early.
    QByteArray raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const QByteArray &chunk : chunks)
        raw += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    return raw + "0\r\n\r\n";
}

// Inline because the header is included by more than one test.
inline QList<ResponseCase> responseCases()
{
    const QString zhong = QString::fromUtf8("\xE4\xB8\xAD");
    // Chunk sizes whose hexadecimal and decimal readings differ (or that have no decimal one).
    const QByteArray hexBody = QByteArray(10, 'a') + QByteArray(26, 'b') + QByteArray(16, 'c') + QByteArray(255, 'd');
    // Read as decimal, "10" would end its chunk after 10 of the 16 bytes, and a "c" would stand
    // where the line break belongs.
    const QByteArray hexChunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "a\r\n" + QByteArray(10, 'a') + "\r\n1A\r\n" + QByteArray(26, 'b') + "\r\n10\r\n"
        + QByteArray(16, 'c') + "\r\nFF\r\n" + QByteArray(255, 'd') + "\r\n0\r\n\r\n";
    // The pair pins the limit from both sides: 20 interim replies before the final one are
    // accepted, 21 reject the whole reply.
    QByteArray interim20, interim21;
    for (int i = 0; i < 20; ++i)
        interim20 += "HTTP/1.1 100 Continue\r\n\r\n";
    interim21 = interim20 + "HTTP/1.1 102 Processing\r\n\r\n";
    // The final reply that follows the interim ones in several rows.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // Every byte its own chunk, so that the body arrives with its sequences cut apart.
    QList<QByteArray> oneByteChunks;
    // The literal is split before "b" because a hexadecimal escape takes in every hex digit after
    // it, and b is one. The nine bytes become nine chunks, so decoding must wait for the joined
    // body.
    for (const char c : QByteArray("a\xE4\xB8\xAD\xF0\x9F\x98\x80" "b"))
        oneByteChunks.append(QByteArray(1, c));
    // Accepted replies come first, then error statuses, then rejected framing. Where length rules
    // compete, chunked framing overrides a length of 99 and a 204 has no body despite a length of
    // 3; equal repeated lengths pass, differing ones are rejected. The 18-digit chunk size needs
    // 72 bits, more than a 64-bit integer holds.
    return {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", true, "hello"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok", true, "ok"},
        {"102 then 200", "HTTP/1.1 102 Processing\r\n\r\n" + ok, 200, "ok", true, "ok"},
        {"103 with headers then 200", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + ok, 200, "ok",
         true, "ok"},
        {"20 interim replies then 200", interim20 + ok, 200, "ok", true, "ok"},
        {"21 interim replies", interim21 + ok, 0, "", false, ""},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", true, ""},
        {"204 ignores a length", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", 204, "", true, ""},
        {"200 empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "", true, ""},
        {"200 empty until close", "HTTP/1.1 200 OK\r\n\r\n", 200, "", true, ""},
        {"chunked, extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4;name=value\r\nWiki\r\n5 ; x\r\npedia\r\nD\r\n in\r\n\r\nchunks\r\n0\r\nExpires: never\r\n\r\n",
         200, "Wikipedia in\r\n\r\nchunks", true, "Wikipedia in\r\n\r\nchunks"},
        {"hex chunk sizes a, 1A, 10, FF", hexChunks, 200, hexBody, true, QString::fromLatin1(hexBody)},
        {"one-byte chunks cut sequences", chunkedReply(oneByteChunks), 200, "a\xE4\xB8\xAD\xF0\x9F\x98\x80" "b", true,
         "a" + zhong + "?b"},
        {"bad sequence across chunks", chunkedReply({"a\xE4", "\xB8", "b"}), 200, "a\xE4\xB8" "b", true, ""},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
         200, "ab", true, "ab"},
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it\r\n", 200, "all of it\r\n", true, "all of it\r\n"},
        {"HTTP/1.0 until close", "HTTP/1.0 200 OK\r\n\r\n0", 200, "0", true, "0"},
        {"bare LF, no reason", "HTTP/1.1 200\nContent-Length: 2\n\nok", 200, "ok", true, "ok"},
        {"folded header", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length:\r\n 2\r\n\r\nok", 200, "ok", true, "ok"},
        {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", 200, "ok", true, "ok"},
        {"UTF-8 E4 B8 AD", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\xE4\xB8\xAD", 200, "\xE4\xB8\xAD", true, zhong},
        {"four-byte sequence", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\na\xF0\x9F\x98\x80" "b", 200,
         "a\xF0\x9F\x98\x80" "b", true, "a?b"},
        {"code page bytes D6 D0", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xD6\xD0", 200, "\xD6\xD0", true, ""},
        {"truncated sequence", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\na\xE4", 200, "a\xE4", true, ""},
        {"bad continuation", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\xE4\xB8" "ab", 200, "\xE4\xB8" "ab", true, ""},
        {"byte-order mark kept", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\xEF\xBB\xBF" "1", 200,
         "\xEF\xBB\xBF" "1", true, "?1"},  // U+FEFF is not in the code page
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 404, "not found", false, ""},
        {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 500, "", false, ""},
        {"401", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n", 401, "", false, ""},
        {"304 without Location", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, "", false, ""},
        {"302 without Location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 302, "", false, ""},
        {"closed before the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", 0, "", false, ""},
        {"closed inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 0, "", false, ""},
        {"closed inside the headers", "HTTP/1.1 200 OK\r\nContent-Len", 0, "", false, ""},
        {"nothing at all", "", 0, "", false, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", 0, "", false, ""},
        {"empty chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\nab\r\n0\r\n\r\n", 0, "", false, ""},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\nab", 0, "", false, ""},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", 0, "", false, ""},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", 0, "", false, ""},
        {"length list that disagrees", "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nabc", 0, "", false, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc", 0, "", false, ""},
        // A folded line joins its header's value with a blank: "1 2" is no length, though twelve
        // bytes follow.
        {"folded length of two numbers", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n 2\r\n\r\nhello world!", 0, "", false,
         ""},
        {"unreadable status line", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", 0, "", false, ""},
        {"not HTTP", "hello there\r\n\r\n", 0, "", false, ""},
    };
}
