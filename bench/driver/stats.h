#pragma once

#include <QList>

#include <cmath>

namespace stats {

struct Summary
{
    double min = NAN;
    double median = NAN;
    double max = NAN;
    int count = 0;
};

// NaNs (missing values) are left out.
Summary summarize(QList<double> values);
double median(QList<double> values);

struct Estimate
{
    double value = NAN;
    double low = NAN; // 95 % interval, percentile bootstrap
    double high = NAN;
    int samples = 0;
};

// median(a) / median(b) over the pairs (a[i], b[i]) that have both values, with an interval from
// resampling whole pairs: the runs of a pair ran next to each other, so whatever the machine did
// then weighs on both.
Estimate pairedRatio(const QList<double> &a, const QList<double> &b);
// The median of the values with its bootstrap interval.
Estimate medianInterval(const QList<double> &values);

} // namespace stats
