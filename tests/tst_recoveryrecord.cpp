// The recovery record's bytes and when it is written, without a window: pure functions.
#include "recovery/recoveryrecord.h"
#include "recovery/writeschedule.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The second page has an empty state, no answers and mainPage false, so empty fields go through
// the format too.
RecoveryRecord twoPages()
{
    RecoveryRecord record;
    const QUrl main(u"http://127.0.0.1:8765/quorvant/"_s);
    record.pages = {{true,
                     main,
                     QByteArray("main state"),
                     {{main, QString(), u"|textarea#essay"_s, u"text"_s, u"x² = 4"_s},
                      {main, u"0"_s, u"form#q|radio[pick]"_s, u"radio"_s, u"B"_s}}},
                    {false, QUrl(u"http://127.0.0.1:8765/quorvant/q3.html"_s), QByteArray()}};
    // Layout starts with active 0, so a case that expects this record back has to set its active
    // to 1 first.
    record.activeIndex = 1;
    return record;
}

// A record's bytes as the format lays them out, with the parts a case spoils.
struct Layout
{
    // The defaults give a whole record of the current version. An unusable case changes one member
    // and leaves the rest sound, so the refusal can be put down to that member.
    quint32 magic = RecoveryRecord::Magic;
    quint32 version = RecoveryRecord::Version;
    qint32 active = 0;
    QList<PageSnapshot> pages = twoPages().pages;
    bool spoilChecksum = false;
    QByteArray trailing;

    // Builds the payload, hashes it, then writes magic, version, payload and hash to an outer
    // stream. What a case spoils inside the payload is hashed as it stands, so the checksum
    // matches and fromBytes has to refuse the content itself.
    QByteArray bytes() const
    {
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_4);
            // size() is a qsizetype, eight bytes wide on 64-bit systems; the cast keeps the count
            // at four.
            out << active << qint32(pages.size());
            for (const PageSnapshot &page : pages) {
                out << page.mainPage << page.address << page.state;
                if (version >= 2)
                    out << page.answers;
            }
        }
        QByteArray sum = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
        if (spoilChecksum)
            sum[0] = char(sum[0] ^ 1);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        // A QByteArray is streamed as a four-byte length and then its bytes, so the SHA-256 sum
        // takes up the last 4 + 32 = 36 bytes of the record.
        out << magic << version << payload << sum;
        return bytes + trailing;
    }
};

} // namespace

class TestRecoveryRecord : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void readsVersion1();
    void unusableBytes_data();
    void unusableBytes();
    void schedule_data();
    void schedule();
};

void TestRecoveryRecord::roundTrip()
{
    const RecoveryRecord record = twoPages();
    // Starts at a wrong value, so the None below shows that fromBytes sets it on success as well.
    RecoveryRecord::Problem problem = RecoveryRecord::Problem::Damaged;
    const std::optional<RecoveryRecord> read =
            RecoveryRecord::fromBytes(record.toBytes(), &problem);
    QVERIFY(read);
    QCOMPARE(*read, record);
    QCOMPARE(problem, RecoveryRecord::Problem::None);
    // The layout the cases below spoil is the format's own.
    Layout layout;
    layout.active = 1;
    QCOMPARE(layout.bytes(), record.toBytes());
}

// A record of the version before answers were kept: its pages, with no answers.
void TestRecoveryRecord::readsVersion1()
{
    Layout layout;
    layout.version = 1;
    layout.active = 1;
    const std::optional<RecoveryRecord> read = RecoveryRecord::fromBytes(layout.bytes());
    QVERIFY(read);
    RecoveryRecord expected = twoPages();
    for (PageSnapshot &page : expected.pages)
        page.answers.clear();
    QCOMPARE(*read, expected);
}

void TestRecoveryRecord::unusableBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<RecoveryRecord::Problem>("problem");
    const auto damaged = RecoveryRecord::Problem::Damaged;

    QTest::newRow("empty") << QByteArray() << damaged;
    // The five bytes lost are the end of the checksum; magic, version and payload are still
    // complete.
    QTest::newRow("truncated") << twoPages().toBytes().chopped(5) << damaged;
    QTest::newRow("another file") << QByteArray("<html>not a record</html>") << damaged;
    Layout layout;
    layout.magic = 0x12345678;
    QTest::newRow("wrong magic") << layout.bytes() << damaged;
    // Each reset drops the defect of the case before, so defects do not add up.
    layout = {};
    layout.version = 0;
    QTest::newRow("version 0") << layout.bytes() << damaged;
    layout = {};
    // The checksum still matches here. The refusal must say Newer and not Damaged, the one row
    // that expects this.
    layout.version = RecoveryRecord::Version + 1;
    QTest::newRow("newer version") << layout.bytes() << RecoveryRecord::Problem::Newer;
    layout = {};
    layout.spoilChecksum = true;
    QTest::newRow("checksum") << layout.bytes() << damaged;
    layout = {};
    layout.trailing = "x";
    QTest::newRow("bytes after the record") << layout.bytes() << damaged;
    layout = {};
    layout.pages = {};
    QTest::newRow("no pages") << layout.bytes() << damaged;
    layout = {};
    // With two pages the indexes 0 and 1 are valid, so 2 is the first one past the end.
    layout.active = 2;
    QTest::newRow("active page past the last") << layout.bytes() << damaged;
    layout = {};
    layout.active = -1;
    QTest::newRow("active page before the first") << layout.bytes() << damaged;
    layout = {};
    layout.pages[1].mainPage = true;
    QTest::newRow("two main pages") << layout.bytes() << damaged;
}

void TestRecoveryRecord::unusableBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(RecoveryRecord::Problem, problem);

    RecoveryRecord::Problem said = RecoveryRecord::Problem::None;
    QVERIFY(!RecoveryRecord::fromBytes(bytes, &said));
    QCOMPARE(said, problem);
}

void TestRecoveryRecord::schedule_data()
{
    // Steps at a time in ms: "c" a change, "a" an answer, "l" a look, "w" a write; after "=" the
    // delay to the next look that a change or look sets, "-" for none.
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("first change waits for the engine") << QStringList{u"c0=1200"_s};
    // The write interval ends at 2000, which is 1500 after the change and later than the engine's
    // 1200.
    QTest::newRow("change soon after a write waits out the interval")
            << QStringList{u"w0"_s, u"c500=1500"_s};
    // The interval has 100 ms left at 1900, less than the engine's 1200, so the longer wait
    // counts.
    QTest::newRow("change long after a write waits for the engine only")
            << QStringList{u"w0"_s, u"c1900=1200"_s};
    QTest::newRow("later changes join the look that is set")
            << QStringList{u"c0=1200"_s, u"c300=-"_s, u"c900=-"_s};
    // At 5200 the change is less than 6000 old and another look follows; at 7200 it is older and
    // the looks stop.
    QTest::newRow("looks go on until the pages settle, then stop")
            << QStringList{u"c0=1200"_s,    u"w1200"_s,      u"l1200=2000"_s,
                           u"l3200=2000"_s, u"l5200=2000"_s, u"l7200=-"_s};
    // A look is already due at 1200 + 2000 = 3200, yet the change gets a delay and not "-". Both
    // the engine's 2000 + 1200 and the write interval's 1200 + 2000 give 3200.
    QTest::newRow("a change while settling sets the next look itself")
            << QStringList{u"c0=1200"_s,    u"w1200"_s, u"l1200=2000"_s,
                           u"c2000=1200"_s, u"w3200"_s, u"l3200=2000"_s};
    QTest::newRow("a change after the pages settled starts again")
            << QStringList{u"c0=1200"_s, u"l1200=2000"_s, u"l7000=-"_s, u"c20000=1200"_s};
    QTest::newRow("an answer is looked at soon")
            << QStringList{u"a0=100"_s, u"a50=-"_s, u"l100=2000"_s};
    QTest::newRow("an answer soon after a write waits out the answer interval")
            << QStringList{u"w0"_s, u"a200=300"_s};
    // The answer moves the look from 1200 to 300 + 100 = 400; the change at 350 then joins that
    // earlier look.
    QTest::newRow("an answer brings the engine's look forward")
            << QStringList{u"c0=1200"_s, u"a300=100"_s, u"c350=-"_s};
    // The write at 100 holds the next one back until 600, so the answer at 200 waits 400; likewise
    // 600 + 500 - 700 = 400 at the end.
    QTest::newRow("answers while typing: a write each answer interval")
            << QStringList{u"a0=100"_s, u"w100"_s, u"l100=2000"_s, u"a200=400"_s,
                           u"a400=-"_s, u"w600"_s, u"l600=2000"_s, u"a700=400"_s};
    QTest::newRow("an answer keeps the pages looked at until they settle") << QStringList{
            u"a0=100"_s, u"l100=2000"_s, u"l2100=2000"_s, u"l4100=2000"_s, u"l6100=-"_s};
    // At 8500 the last change, made at 3000, is 5500 old, so a look follows; at 9100 it is 6100
    // old and they stop. Counted from the change at 0, the look at 8500 would already have been
    // the last.
    QTest::newRow("the settling counts from the last change")
            << QStringList{u"c0=1200"_s,    u"l1200=2000"_s, u"c3000=1200"_s,
                           u"l4200=2000"_s, u"l8500=2000"_s, u"l9100=-"_s};
}

void TestRecoveryRecord::schedule()
{
    QFETCH(QStringList, steps);

    WriteSchedule schedule({.writeMs = 2000,
                            .engineLagMs = 1200,
                            .settleMs = 6000,
                            .answerDelayMs = 100,
                            .answerGapMs = 500});
    for (const QString &step : steps) {
        // "c500=1500" gives "500" and "1500"; a write such as "w0" has no second part.
        const QStringList parts = step.mid(1).split(u'=');
        const qint64 now = parts.at(0).toLongLong();
        std::optional<int> delay;
        switch (step.at(0).unicode()) {
        case 'c':
            delay = schedule.changed(now);
            break;
        case 'a':
            delay = schedule.answered(now);
            break;
        case 'l':
            delay = schedule.looked(now);
            break;
        case 'w':
            schedule.wrote(now);
            // A write yields no delay to compare, and parts.at(1) below would be out of range for
            // it.
            continue;
        default:
            QFAIL(qPrintable(step));
        }
        const QString got = delay ? QString::number(*delay) : u"-"_s;
        QVERIFY2(got == parts.at(1), qPrintable(u"%1: %2"_s.arg(step, got)));
    }
}

QTEST_APPLESS_MAIN(TestRecoveryRecord)
#include "tst_recoveryrecord.moc"
