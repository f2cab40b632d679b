#pragma once

// The tables: each figure per program by round, the ratios with their 95 % intervals, the
// targets, which of the client's two drawing paths does better here, the peers, the
// accessibility pair, and the raw numbers.

#include "runs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace report {

QString number(double value, int decimals);
// The machine and its load, for the notes under the tables.
QString machine();
QString loadAverage();
// Every run, one line each, for a spreadsheet.
QString rawLines(const QList<bench::Run> &runs);

// The client's two runs of each round: drawing in software and with OpenGL, one of them the
// path the client chooses on this machine.
struct Paths
{
    QString software; // program keys
    QString gl;
    bool softwareChosen = true;
};

class Tables
{
public:
    Tables(const QList<bench::Run> &runs, int rounds, double secondsPerRound);

    bool has(const QString &key) const;
    // Both paths against the baseline, the targets, and which path does better.
    QString main(const Paths &paths, const QString &stallNote);
    // The peers' start and first windows, each against the client of its round.
    QString peers(const QStringList &keys, const QString &clientKey);
    // The client with an assistive technology active against the same without.
    QString accessibility(const QString &off, const QString &on);
    // Typing in the client with its capture of answers against the same without.
    QString capture(const QString &without, const QString &with);
    // What the client's own line says about its choice, over every run of the key.
    QString choice(const QString &key) const;
    // For each target of the chosen path whose interval straddles its limit: how many pairs
    // would decide it, if the spread stays as it is.
    QStringList undecided() const { return m_undecided; }

private:
    struct Figure;
    // What a user feels at start, and what the start costs: the figures every comparison shows.
    static QList<Figure> startFigures();
    // Two keys' figures side by side, with b / a of the same round.
    QString pair(const QList<Figure> &figures, const QString &a, const QString &aName,
                 const QString &b, const QString &bName) const;
    QList<double> byRound(const QString &key, const Figure &figure) const;
    // Whether the client's values meet the figure's target; gl is null for the GL path itself.
    // Records an undecided target of the chosen path.
    QString verdictOf(const Figure &figure, const QList<double> &client,
                      const QList<double> &baseline, const QList<double> *gl, bool record);

    const QList<bench::Run> &m_runs;
    int m_rounds;
    double m_secondsPerRound;
    QStringList m_undecided;
};

} // namespace report
