#pragma once
// The median of a benchmark's samples (the upper middle one of an even count).

#include <algorithm>
#include <vector>

template<class T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
