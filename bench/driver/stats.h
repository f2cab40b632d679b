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

} // namespace stats
