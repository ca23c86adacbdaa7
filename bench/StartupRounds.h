#pragma once
// The schedule and the lines of the start-up benchmarks (bench_startup, bench_wine_startup): a
// client against a baseline program, each start a fresh process, the two in turn. Memory is the
// ratio of the medians; the time to the first window the median of the ratios of each client
// start to the baseline start right after it, which follows the programs rather than the host's
// load drifting between the two medians.

#include "Median.h"
#include "ProcessTree.h"

#include <cstdio>
#include <vector>

struct StartSample
{
    double windowMs = -1;
    TreeMemory memory;
};

struct StartupFigures
{
    std::vector<double> clientMs, baseMs;
    std::vector<qint64> clientRss, baseRss, clientPss, basePss;
};

// One unmeasured start of each first (the page cache then holds both programs' files); then
// `rounds` pairs, client then baseline, each left to settle and measured for memory; then
// `windowOnlyPerRound` times as many pairs, each ended once it has shown its window: on a
// virtual machine one start varies by tens of milliseconds with the host's load. The first
// windows of every measured pair count. `start(client, measureMemory, &sample)` runs one start
// and says whether it showed a window (and was measured); false ends the schedule.
template <class Start>
bool runStartupRounds(int rounds, int windowOnlyPerRound, Start start, StartupFigures *f)
{
    StartSample warm;
    start(true, false, &warm);
    start(false, false, &warm);
    const auto pair = [&](bool measureMemory, StartSample *c, StartSample *b) {
        if (!start(true, measureMemory, c) || !start(false, measureMemory, b)) {
            std::fprintf(stderr, "a program showed no window\n");
            return false;
        }
        f->clientMs.push_back(c->windowMs);
        f->baseMs.push_back(b->windowMs);
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        StartSample c, b;
        if (!pair(true, &c, &b))
            return false;
        f->clientRss.push_back(c.memory.rssKb);
        f->baseRss.push_back(b.memory.rssKb);
        f->clientPss.push_back(c.memory.pssKb);
        f->basePss.push_back(b.memory.pssKb);
    }
    for (int round = 0; round < windowOnlyPerRound * rounds; ++round) {
        StartSample c, b;
        if (!pair(false, &c, &b))
            return false;
    }
    return true;
}

// The two lines: "MEMORY ratio=R target=T client_rss_kb=..." and "WINDOW ratio=R target=T
// client_ms=... starts=N".
inline void printStartupLines(const char *memoryName, double memoryTarget, const char *windowName, double windowTarget,
                              const StartupFigures &f)
{
    const qint64 cr = median(f.clientRss), br = median(f.baseRss);
    std::printf("%s ratio=%.2f target=%.2f client_rss_kb=%lld baseline_rss_kb=%lld client_pss_kb=%lld "
                "baseline_pss_kb=%lld\n",
                memoryName, double(cr) / double(br), memoryTarget, static_cast<long long>(cr), static_cast<long long>(br),
                static_cast<long long>(median(f.clientPss)), static_cast<long long>(median(f.basePss)));
    std::vector<double> pairRatios;
    for (size_t i = 0; i < f.clientMs.size(); ++i)
        pairRatios.push_back(f.clientMs[i] / f.baseMs[i]);
    std::printf("%s ratio=%.2f target=%.2f client_ms=%.1f baseline_ms=%.1f starts=%zu\n", windowName, median(pairRatios),
                windowTarget, median(f.clientMs), median(f.baseMs), f.clientMs.size());
}
