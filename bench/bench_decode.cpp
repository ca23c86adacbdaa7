// Decoding a 20 MB UTF-8 reply into local text against Qt's QString::fromUtf8 followed by
// encoding into the code page. Prints "decode_reply ratio=R target=1.5" (medians of 7 runs; in
// smoke mode a 256 KB reply, 2 runs).

#include "base/LocalText.h"
#include "service/TextUtil.h"

#include "Median.h"
#include "Smoke.h"

#include <QCoreApplication>
#include <QStringEncoder>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

template <typename F>
double seconds(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LocalText::setCodePage("GBK");

    // Records as the service sends them: Chinese names, ASCII numbers and separators.
    const qsizetype size = benchSize(20 * 1024 * 1024, 256 * 1024);
    QByteArray reply;
    for (int i = 0; reply.size() < size; ++i)
        reply += "2024-05-0" + QByteArray::number(i % 9 + 1) + " 12:00,夏季新款连衣裙女装,128.00,6.40,"
            + QByteArray::number(i % 2) + "|";

    qsizetype sink = 0;
    const auto ours = [&] { sink += DecodeReply(reply).size(); };
    const auto theirs = [&] {
        QStringEncoder encoder("GBK");
        sink += QByteArray(encoder.encode(QString::fromUtf8(reply))).size();
    };
    ours();  // builds the code page table once, as the first reply of a run does
    theirs();
    std::vector<double> a, b;
    const int runs = benchSize(7, 2);
    for (int i = 0; i < runs; ++i) {
        a.push_back(seconds(ours));
        b.push_back(seconds(theirs));
    }
    std::fprintf(stderr, "decode_reply: ours %.1f ms, Qt %.1f ms (%lld)\n", median(a) * 1e3, median(b) * 1e3,
                 static_cast<long long>(sink));
    std::printf("decode_reply ratio=%.3f target=1.5\n", median(a) / median(b));
    return 0;
}
