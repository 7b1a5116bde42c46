// A fault the analyser must find: the null dereference after the sort. With
// the analyser stepping into std::sort it ran out of paths inside the sort
// and never reached this function's last line (clang-tidy 14).
#include <algorithm>
#include <vector>

double LargestOfMany(const std::vector<double>& samples, const double* fallback) {
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double* chosen = nullptr;
    if (sorted.size() > 3) chosen = fallback;
    return *chosen + sorted.back();
}
