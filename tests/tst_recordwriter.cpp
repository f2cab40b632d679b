// The recovery record's way to disk off the GUI thread: in order, complete when waited for, and
// nothing landing after the window's end has removed it.
#include "recovery/recordfile.h"
#include "recovery/recordwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writes_data();
    void writes();
    void failureIsSaid();
    void goneWithAWriteWaiting();
};

namespace {

QByteArray onDisk()
{
    QFile file(recordfile::path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray nth(int n)
{
    // Big enough that a write takes a while and the next ones wait behind it.
    return QByteArray::number(n) + QByteArray(256 * 1024, char('a' + n % 26));
}

} // namespace

void TestRecordWriter::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestRecordWriter::init()
{
    QDir(QFileInfo(recordfile::path()).path()).removeRecursively();
    QFile::remove(QFileInfo(recordfile::path()).path());
}

void TestRecordWriter::writes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("removedAfter");

    QTest::newRow("one") << 1 << false;
    QTest::newRow("a burst: the newest lands") << 40 << false;
    QTest::newRow("a burst, then removed: none lands after") << 40 << true;
}

void TestRecordWriter::writes()
{
    QFETCH(int, count);
    QFETCH(bool, removedAfter);

    RecordWriter writer;
    QSignalSpy wrote(&writer, &RecordWriter::wrote);
    for (int n = 1; n <= count; ++n)
        writer.write(nth(n));
    writer.wait();
    QCOMPARE(onDisk(), nth(count));
    if (removedAfter)
        recordfile::remove();
    // Whatever was still queued has had its turn.
    QTest::qWait(200);
    QCOMPARE(QFileInfo::exists(recordfile::path()), !removedAfter);
    QVERIFY(!wrote.isEmpty());
    QVERIFY(wrote.size() <= count);
    for (const QList<QVariant> &signal : std::as_const(wrote))
        QVERIFY(signal.at(0).toBool());
}

void TestRecordWriter::failureIsSaid()
{
    // A file where the record's folder goes: nothing can be made below it, even as root.
    const QString folder = QFileInfo(recordfile::path()).path();
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    RecordWriter writer;
    QSignalSpy wrote(&writer, &RecordWriter::wrote);
    writer.write(nth(1));
    QVERIFY(wrote.wait());
    QCOMPARE(wrote.at(0).at(0).toBool(), false);
    QVERIFY(!wrote.at(0).at(1).toString().isEmpty());
    QVERIFY(QFile::remove(folder));
}

void TestRecordWriter::goneWithAWriteWaiting()
{
    // The writer goes with its owner while a write is under way: the write completes, and its
    // report goes nowhere.
    {
        RecordWriter writer;
        for (int n = 1; n <= 10; ++n)
            writer.write(nth(n));
    }
    QTest::qWait(100);
    QCOMPARE(onDisk(), nth(10));
}

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
