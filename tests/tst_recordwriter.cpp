// The recovery record's way to disk off the GUI thread: in order, complete when waited for, and
// nothing landing after the window's end has removed it; and never through a link in the
// recovery folder.
#include "recovery/recordfile.h"
#include "recovery/recordwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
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
    const QString folder = QFileInfo(recordfile::path()).path();
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    QDir(folder).removeRecursively();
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

void TestRecordWriter::linksAreNeverFollowed_data()
{
    // Where a link is put, to a folder of the user's with a file in it.
    QTest::addColumn<QString>("link");
    QTest::newRow("the unusable record's place (then a record is set aside)")
            << recordfile::setAsidePath();
    QTest::newRow("the restore mark's place (then a restore begins)")
            << recordfile::restoringPath();
    QTest::newRow("the recovery folder (then a record is written)")
            << QFileInfo(recordfile::path()).path();
}

void TestRecordWriter::linksAreNeverFollowed()
{
    QFETCH(QString, link);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString kept = elsewhere.filePath(u"kept"_s);
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
    }
    const QString target = link == recordfile::restoringPath() ? kept : elsewhere.path();
    QFile::setPermissions(elsewhere.path(), QFile::ReadOwner | QFile::WriteOwner
                                  | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    const QFile::Permissions before = QFileInfo(elsewhere.path()).permissions();
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(target, link));

    if (link == recordfile::setAsidePath()) {
        QFile record(recordfile::path());
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("damaged");
        record.close();
        QVERIFY(recordfile::setAside());
        QVERIFY(!QFileInfo(recordfile::setAsidePath()).isSymLink());
    } else if (link == recordfile::restoringPath()) {
        recordfile::markRestoring(true);
        // The link counts as the mark: the question defaults to the safe answer.
        QVERIFY(recordfile::wasRestoring());
        recordfile::markRestoring(false);
        QVERIFY(!QFileInfo(link).isSymLink());
    } else {
        QString error;
        QVERIFY(!recordfile::write("typed answers", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QFileInfo(recordfile::path()).fileName())));
        QCOMPARE(QFileInfo(elsewhere.path()).permissions(), before);
        QVERIFY(QFile::remove(link));
    }
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the user's own"));
}

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
