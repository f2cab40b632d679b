#include "pages/clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// A span of the features' time passes at once: what falls due in it runs, in order, and what
// does not keeps its time.
class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void advanceRunsWhatFallsDue_data();
    void advanceRunsWhatFallsDue();
    void timerGoneMeanwhileIsLeftAlone();
};

void TestClock::advanceRunsWhatFallsDue_data()
{
    QTest::addColumn<QList<int>>("starts");   // each timer's interval, in ms
    QTest::addColumn<int>("again");           // a timer started again from its own timeout, or 0
    QTest::addColumn<int>("span");            // how far the clock moves on
    QTest::addColumn<QString>("fired");       // the timers that ran, in order ("a" is the first)

    QTest::newRow("one due") << QList<int>{1000} << 0 << 1000 << u"a"_s;
    QTest::newRow("one not yet due") << QList<int>{1000} << 0 << 999 << QString();
    QTest::newRow("in the order they fall due")
            << QList<int>{3000, 1000, 2000} << 0 << 5000 << u"bca"_s;
    QTest::newRow("only those within the span") << QList<int>{3000, 1000} << 0 << 2000 << u"b"_s;
    QTest::newRow("a timer started again within the span runs again")
            << QList<int>{400} << 400 << 1300 << u"aaa"_s;
    QTest::newRow("one started again past the span waits")
            << QList<int>{400} << 2000 << 1300 << u"a"_s;
}

void TestClock::advanceRunsWhatFallsDue()
{
    QFETCH(QList<int>, starts);
    QFETCH(int, again);
    QFETCH(int, span);
    QFETCH(QString, fired);

    Clock *clock = Clock::system();
    QString order;
    std::vector<std::unique_ptr<ClockTimer>> timers;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        auto timer = std::make_unique<ClockTimer>();
        const QChar name(char16_t(u'a' + i));
        ClockTimer *self = timer.get();
        connect(self, &ClockTimer::timeout, this, [&order, name, self, again] {
            order += name;
            if (again)
                self->start(again);
        });
        timers.push_back(std::move(timer));
    }
    const qint64 started = clock->now();
    for (qsizetype i = 0; i < starts.size(); ++i)
        timers[i]->start(starts[i]);
    clock->advance(span);
    QCOMPARE(order, fired);
    QVERIFY(clock->now() - started >= span);
    // What is still due is due at its own time, not at once.
    for (const auto &timer : timers) {
        if (timer->isActive())
            QVERIFY(timer->due() > clock->now());
    }
}

void TestClock::timerGoneMeanwhileIsLeftAlone()
{
    auto first = std::make_unique<ClockTimer>();
    auto second = std::make_unique<ClockTimer>();
    QSignalSpy secondFired(second.get(), &ClockTimer::timeout);
    // The first's timeout takes the second with it.
    connect(first.get(), &ClockTimer::timeout, this, [&second] { second.reset(); });
    first->start(100);
    second->start(200);
    Clock::system()->advance(300);
    QVERIFY(!second);
    QCOMPARE(secondFired.size(), 0);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
