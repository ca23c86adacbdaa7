#pragma once
// The benchmarks' smoke mode (KESTROVA_BENCH_SMOKE=1, set by `bench/run --smoke`, which CI
// runs): each benchmark runs its real code path on small inputs with few rounds and prints all
// its lines, so that one that no longer builds, fails or stops printing shows within seconds.
// The figures of a smoke run are not measured against the targets. bench_watch (20 pages on
// loopback) is small already and runs the same in both modes.

#include <QtGlobal>

inline bool benchSmoke()
{
    static const bool on = qEnvironmentVariableIntValue("KESTROVA_BENCH_SMOKE") != 0;
    return on;
}

// `normal` in a real run, `smoke` in smoke mode: a size, a count of rounds, a wait.
template <class T>
T benchSize(T normal, T smoke)
{
    return benchSmoke() ? smoke : normal;
}
