#include "stats.h"

#include <algorithm>

namespace stats {

Summary summarize(QList<double> values)
{
    values.removeIf([](double v) { return std::isnan(v); });
    Summary summary;
    summary.count = int(values.size());
    if (values.isEmpty())
        return summary;
    std::sort(values.begin(), values.end());
    summary.min = values.first();
    summary.max = values.last();
    const qsizetype n = values.size();
    summary.median = n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
    return summary;
}

double median(QList<double> values)
{
    return summarize(std::move(values)).median;
}

} // namespace stats
