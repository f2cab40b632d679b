/*
 * Reduces lists of measurements to medians, ranges and bootstrap intervals, with NaN standing for
 * a missing value. The two interval functions first drop what is missing, then hand bootstrap() a
 * count and a lambda that computes the statistic from a list of indices. bootstrap() never sees
 * the data itself, so the same loop serves single values and pairs.
 */
#include "stats.h"

#include <algorithm>
#include <random>

namespace stats {

namespace {

// Enough that about 100 results lie beyond each end of the interval: 0.025 * 3999 is position
// 99.975.
constexpr int Resamples = 4000;

// Interpolates between neighbours: for 10, 20, 30, 40 and q = 0.25 the position is 0.75, which
// gives 17.5. The list must not be empty; it is a copy and is sorted here, so callers need not do
// so.
double quantile(QList<double> sorted, double q)
{
    std::sort(sorted.begin(), sorted.end());
    const double at = q * double(sorted.size() - 1);
    const qsizetype below = qsizetype(std::floor(at));
    // For q = 1 there is no next element, so the last one is used twice.
    const qsizetype above = qMin(below + 1, sorted.size() - 1);
    return sorted.at(below) + (sorted.at(above) - sorted.at(below)) * (at - double(below));
}

// Resamples the indices 0..n-1 with replacement and collects what the statistic makes of each.
template<typename Statistic>
Estimate bootstrap(qsizetype n, double value, Statistic statistic)
{
    Estimate estimate;
    estimate.value = value;
    estimate.samples = int(n);
    // One value has no spread to resample, and for none the range 0..n-1 would be invalid. The
    // interval stays NaN.
    if (n < 2)
        return estimate;
    // A fixed seed: the same runs give the same interval.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<qsizetype> pick(0, n - 1);
    QList<qsizetype> indices(n);
    QList<double> results;
    results.reserve(Resamples);
    for (int r = 0; r < Resamples; ++r) {
        for (qsizetype &index : indices)
            index = pick(random);
        const double result = statistic(indices);
        // NaN has no place in an order and would upset the sort in quantile().
        if (!std::isnan(result))
            results.append(result);
    }
    if (results.isEmpty())
        return estimate;
    estimate.low = quantile(results, 0.025);
    estimate.high = quantile(results, 0.975);
    return estimate;
}

} // namespace

Summary summarize(QList<double> values)
{
    // Has to come before the sort, which needs values that can be ordered.
    values.removeIf([](double v) { return std::isnan(v); });
    Summary summary;
    summary.count = int(values.size());
    if (values.isEmpty())
        return summary;
    std::sort(values.begin(), values.end());
    summary.min = values.first();
    summary.max = values.last();
    const qsizetype n = values.size();
    // For 1, 3, 5, 9 this is (3 + 5) / 2 = 4; for three values it is the one at index 1.
    summary.median = n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
    return summary;
}

double median(QList<double> values)
{
    return summarize(std::move(values)).median;
}

Estimate pairedRatio(const QList<double> &a, const QList<double> &b)
{
    QList<double> x;
    QList<double> y;
    // Values beyond the shorter list have no partner and are ignored. With a = 10, 20, NaN and b =
    // 5, 8, 7 the third pair goes as a whole, and the ratio is 15 / 6.5, about 2.31.
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (!std::isnan(a.at(i)) && !std::isnan(b.at(i))) {
            x.append(a.at(i));
            y.append(b.at(i));
        }
    }
    auto ratio = [](double top, double bottom) {
        // A zero or negative divisor gives NaN, which bootstrap() leaves out of the interval.
        return bottom > 0 ? top / bottom : NAN;
    };
    return bootstrap(x.size(), x.isEmpty() ? NAN : ratio(median(x), median(y)),
                     [&](const QList<qsizetype> &indices) {
                         QList<double> top;
                         QList<double> bottom;
                         // One index picks from both lists, which keeps each pair together.
                         for (const qsizetype i : indices) {
                             top.append(x.at(i));
                             bottom.append(y.at(i));
                         }
                         return ratio(median(top), median(bottom));
                     });
}

Estimate medianInterval(const QList<double> &values)
{
    QList<double> x = values;
    // Removed here although median() would skip them too: bootstrap() needs the count of real
    // values, and each resample should have that size.
    x.removeIf([](double v) { return std::isnan(v); });
    return bootstrap(x.size(), median(x), [&](const QList<qsizetype> &indices) {
        QList<double> sample;
        for (const qsizetype i : indices)
            sample.append(x.at(i));
        return median(sample);
    });
}

} // namespace stats
