// Downloads: asking where to save, progress, cancelling, failures, and what is left on disk.
#include "browserdownload.h"
#include "browserprofile.h"
#include "demoserver.h"
#include "downloads/downloadcontroller.h"
#include "downloads/downloadswindow.h"
#include "prompts/errorreporter.h"
#include "testsupport.h"
#include "twebbrowser.h"

#include <QAbstractButton>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using testsupport::evaluate;

namespace {

// An upper bound in milliseconds for the waits on the engine and the server. The waits return as
// soon as their condition holds, so a passing test does not spend this long.
constexpr int Timeout = 20000;

// Letters that repeat every 26 bytes: index 0 is 'a', 25 is 'z', 26 is 'a' again. A part written
// at a wrong offset thus shows in a comparison, unless the shift is a multiple of 26.
QByteArray bytes(qsizetype size)
{
    // Leaving the buffer unset is enough, since the loop below writes each byte of it.
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    return body;
}

// The disposition goes into the header as given, so a caller decides whether it carries a plain
// filename, a filename* or none. The type stays application/zip even for a .docx name.
DemoServer::Reply attachment(const QByteArray &disposition, const QByteArray &body)
{
    DemoServer::Reply reply{body, "application/zip"};
    reply.headers = {{"Content-Disposition", disposition}};
    return reply;
}

// Stays in progress, its first part received, until the test releases the rest: however slow
// the machine, the download is still running when the test looks.
const QByteArray HeldBody = bytes(1024 * 1024);

// The server pauses after 64 KiB of 1 MiB, a sixteenth of the body, until a test calls release()
// with the path. The name goes between quotes unescaped, so it must hold no quote or backslash.
DemoServer::Reply heldAttachment(const QByteArray &name)
{
    DemoServer::Reply reply = attachment("attachment; filename=\"" + name + '"', HeldBody);
    reply.holdAfter = 64 * 1024;
    return reply;
}

// The body is 65536 bytes but the connection drops after 10000, so 55536 never arrive. Both
// variants carry the filename broken.zip; the tests save under the name in their own answer
// instead.
DemoServer::Reply breakingAttachment(bool resumable)
{
    DemoServer::Reply reply = attachment("attachment; filename=\"broken.zip\"", bytes(64 * 1024));
    reply.dropAfter = 10000;
    if (resumable) {
        // With these the engine keeps what it got, to resume from there.
        reply.headers += {{"ETag", "\"v1\""},
                          {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                          {"Accept-Ranges", "bytes"}};
    }
    return reply;
}

// A missing file reads the same as an empty one. Callers that must tell the two apart also check
// entriesOf().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, since init() removes the whole Downloads folder. A failed check
// returns from this helper alone: the test counts as failed, but its caller runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Every entry, hidden ones too: a partial file must not hide anywhere.
QStringList entriesOf(const QString &folder)
{
    // Sorted by name, so callers can compare against a fixed list. A folder that does not exist
    // gives an empty list too, which lets "nothing left" hold whether or not the folder was made.
    return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each download test takes the same path: clickLink() clicks a link in the page, the controller
// asks for a target through the callback set in init(), which notes the suggestion in m_asked and
// takes the next of m_answers, and an accepted download appears as an item in the controller's
// window. The answers must therefore be set before the click.
class TestDownloads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row, not just each function, so a row
    // starts with empty folders and a new window.
    void init();
    void cleanup();

    void savesWhereChosen_data();
    void savesWhereChosen();
    void declinedInDialog_data();
    void declinedInDialog();
    void cancelMidway_data();
    void cancelMidway();
    void sizeText_data();
    void sizeText();
    void failureIsReported_data();
    void failureIsReported();
    void severalAtOnce();
    void sameFileTwiceIsRefused();
    void quittingMidwayLeavesNothing();

private:
    // Starts a download as a page does: a link to it, clicked.
    void clickLink(const QString &path, bool downloadAttribute = false);
    // The count starts at 1; the result is null when fewer items than that have appeared in time,
    // so callers check it before use.
    DownloadItemWidget *waitForItem(int count);
    QByteArray served(const QString &path);
    QString inDownloads(const QString &name) const;

    DemoServer m_server;
    // Its own, so that a test can end it as the program ends.
    std::unique_ptr<BrowserProfile> m_profile;
    // Parent of the controller and the browser: resetting it deletes both, so the two raw pointers
    // below must be cleared along with it.
    std::unique_ptr<QWidget> m_window;
    DownloadController *m_controller = nullptr;
    TWebBrowser *m_browser = nullptr;
    // What the save dialog was shown, and what it answers in turn (empty: the user cancels).
    QStringList m_asked;
    // Taken from the front, one for each question. Once the list is used up, further questions
    // count as cancelled.
    QStringList m_answers;
};

void TestDownloads::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"start.html"_s,
                     "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>开始</title></head>"
                     "<body></body></html>");
    m_server.setReply(u"download/answers.zip"_s,
                      attachment("attachment; filename=\"answers.zip\"", "PK answers"));
    // The escaped bytes are UTF-8, three for each character: %E7%AD%94 is 答, and the whole name
    // decodes to 答案解析.zip.
    m_server.setReply(
            u"download/utf8-only"_s,
            attachment("attachment; filename*=UTF-8''%E7%AD%94%E6%A1%88%E8%A7%A3%E6%9E%90.zip",
                       "PK utf-8"));
    // With no filename in the header, the last part of the address has to supply the name.
    m_server.setReply(u"download/notes.docx"_s, attachment("attachment", "notes"));
    m_server.setReply(u"download/held-a.zip"_s, heldAttachment("held-a.zip"));
    m_server.setReply(u"download/held-b.zip"_s, heldAttachment("held-b.zip"));
    m_server.setReply(u"download/broken.zip"_s, breakingAttachment(false));
    m_server.setReply(u"download/broken-resumable.zip"_s, breakingAttachment(true));
}

void TestDownloads::init()
{
    // The tests compare whole folder listings, so a file left from an earlier test would make the
    // next one fail.
    QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).removeRecursively();
    QDir(QDir::home().filePath(u"elsewhere"_s)).removeRecursively();
    m_asked.clear();
    m_answers.clear();

    // Kept from one test to the next. It is missing before the first test and after
    // quittingMidwayLeavesNothing(), which destroys it.
    if (!m_profile)
        m_profile = std::make_unique<BrowserProfile>();
    m_window = std::make_unique<QWidget>();
    m_controller = new DownloadController(
            m_profile->downloads(),
            [this](QWidget *, const QString &suggested) {
                // The suggestion is noted even when the answer is to cancel, so the size of
                // m_asked counts the questions and not the accepted downloads.
                m_asked.append(suggested);
                return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            },
            m_window.get());
    m_browser = new TWebBrowser(m_profile.get(), m_window.get());
    (new QVBoxLayout(m_window.get()))->addWidget(m_browser);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_browser->Navigate(m_server.url(u"start.html"_s).toString());
    // clickLink() needs a loaded document to add its link to, and relative links resolve against
    // this page's address. The title shows that the page has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->title(), u"开始"_s, Timeout);
}

void TestDownloads::cleanup()
{
    // Null when the test has already taken the window down itself, or when init() stopped before
    // making the controller.
    if (!m_controller)
        return;
    // Nothing may still be writing when the next test looks at the folders.
    for (DownloadItemWidget *item : m_controller->window()->items()) {
        if (!item->isFinished())
            item->download()->cancel();
        // Cancelling need not take effect at once, so the window stays until the item reports its
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(item->isFinished(), Timeout);
    }
    m_window.reset();
    m_controller = nullptr;
    m_browser = nullptr;
}

void TestDownloads::clickLink(const QString &path, bool downloadAttribute)
{
    // The function wrapper keeps the constant local, so a second call in the same page does not
    // declare it twice. The path stands in a JavaScript string in single quotes and must not
    // contain one. Both values go through one arg() call, so a percent sign in the path is not
    // taken for a placeholder.
    evaluate(m_browser,
             u"(() => { const a = document.createElement('a'); a.href = '%1'; %2"
             u"document.body.append(a); a.click(); })()"_s.arg(
                     path, downloadAttribute ? u"a.download = '';"_s : QString()));
}

DownloadItemWidget *TestDownloads::waitForItem(int count)
{
    const auto items = [this] {
        return m_controller->window()->items();
    };
    // More items than asked for also end the wait; a test that needs an exact number compares the
    // size itself.
    if (!testsupport::waitFor([&] { return items().size() >= count; }, Timeout))
        return nullptr;
    return items().at(count - 1);
}

// Fetches the address directly, past the browser, so a saved file can be compared with what the
// server sends even where the test does not know the content, as with the demo paper.
QByteArray TestDownloads::served(const QString &path)
{
    QNetworkAccessManager network;
    // Declared after the manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(m_server.url(path))));
    // Set up before the event loop runs again, so the signal cannot pass unnoticed.
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // An empty answer must not pass for an empty download.
    if (!done.wait(Timeout)) {
        testsupport::fail(u"The server did not answer %1 within %2 ms"_s.arg(path).arg(Timeout));
        return {};
    }
    return reply->readAll();
}

QString TestDownloads::inDownloads(const QString &name) const
{
    // An empty name gives the Downloads folder itself, which the tests use for listings.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(name);
}

void TestDownloads::savesWhereChosen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suggestedName");
    QTest::addColumn<QString>("elsewhere"); // empty: the user takes the suggestion

    QTest::newRow("demo paper: UTF-8 filename* preferred")
            << u"download/paper.docx"_s << u"期末试卷.docx"_s << QString();
    QTest::newRow("plain filename") << u"download/answers.zip"_s << u"answers.zip"_s << QString();
    QTest::newRow("UTF-8 filename* only")
            << u"download/utf8-only"_s << u"答案解析.zip"_s << QString();
    QTest::newRow("no filename: from the address")
            << u"download/notes.docx"_s << u"notes.docx"_s << QString();
    // This path is relative to the home folder. init() removes "elsewhere", so the download has to
    // make both folder levels.
    QTest::newRow("another folder and name, made when missing")
            << u"download/answers.zip"_s << u"answers.zip"_s
            << u"elsewhere/新文件夹/我的答案.zip"_s;
}

void TestDownloads::savesWhereChosen()
{
    QFETCH(QString, path);
    QFETCH(QString, suggestedName);
    QFETCH(QString, elsewhere);

    // The suggestion lies in Downloads even in the row where the user then picks another place.
    const QString suggested = inDownloads(suggestedName);
    const QString target = elsewhere.isEmpty() ? suggested : QDir::home().filePath(elsewhere);
    m_answers = {target};
    clickLink(path);
    DownloadItemWidget *item = waitForItem(1);
    QVERIFY(item);
    // Compares the whole list, so a second question would fail here as well as a wrong path.
    QCOMPARE(m_asked, QStringList{suggested});
    QVERIFY(m_controller->window()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(item->isFinished(), Timeout);

    QCOMPARE(item->download()->state(), BrowserDownload::Completed);
    QCOMPARE(readFile(target), served(path));
    QVERIFY2(item->statusText().contains(QDir::toNativeSeparators(target)),
             qPrintable(item->statusText()));
    // A widget counts as visible only while its window is, so this depends on the downloads window
    // having shown itself, as checked above.
    QVERIFY(item->openFolderButton()->isVisible());
    QVERIFY(!item->cancelButton()->isVisible());
    // The finished file must be the sole entry: a partial file left next to it would show up here.
    QCOMPARE(entriesOf(QFileInfo(target).absolutePath()),
             QStringList{QFileInfo(target).fileName()});
}

void TestDownloads::declinedInDialog_data()
{
    QTest::addColumn<QByteArray>("existing"); // empty: no file there yet

    QTest::newRow("nothing there") << QByteArray();
    QTest::newRow("an existing file is kept") << QByteArray("the user's own answers");
}

void TestDownloads::declinedInDialog()
{
    QFETCH(QByteArray, existing);

    const QString declined = inDownloads(u"answers.zip"_s);
    if (!existing.isEmpty())
        writeFile(declined, existing);
    // The first question, for answers.zip, gets an empty answer and so is declined; the second,
    // for notes.docx, is accepted.
    m_answers = {QString(), inDownloads(u"notes.docx"_s)};
    clickLink(u"download/answers.zip"_s);
    // Waiting for the first question before the second click keeps the questions in the order of
    // the answers.
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 1, Timeout);
    // A download that completes after it shows the engine has nothing left to write.
    clickLink(u"download/notes.docx"_s);
    DownloadItemWidget *later = waitForItem(1);
    QVERIFY(later);
    QTRY_VERIFY_WITH_TIMEOUT(later->isFinished(), Timeout);

    // A declined download gets no item, so the first item in the window is the one for notes.docx.
    QCOMPARE(m_controller->window()->items().size(), 1);
    QCOMPARE(later->fileName(), u"notes.docx"_s);
    QStringList expected{u"notes.docx"_s};
    // Goes in front because the listing is sorted by name: answers.zip comes before notes.docx.
    if (!existing.isEmpty())
        expected.prepend(u"answers.zip"_s);
    QCOMPARE(entriesOf(QFileInfo(declined).absolutePath()), expected);
    // With no file there before, both sides are empty; the listing above has already shown that no
    // file was made.
    QCOMPARE(readFile(declined), existing);
}

void TestDownloads::cancelMidway_data()
{
    QTest::addColumn<QByteArray>("existing"); // empty: no file there yet

    QTest::newRow("new file") << QByteArray();
    QTest::newRow("replacing an existing file") << QByteArray("last year's paper");
}

void TestDownloads::cancelMidway()
{
    QFETCH(QByteArray, existing);

    const QString target = inDownloads(u"held-a.zip"_s);
    if (!existing.isEmpty())
        writeFile(target, existing);
    m_answers = {target};
    clickLink(u"download/held-a.zip"_s);
    DownloadItemWidget *item = waitForItem(1);
    QVERIFY(item);
    // Some of the body must have arrived, or the cancel would not come midway. The server holds
    // the rest, so the download cannot complete before the click.
    QTRY_VERIFY_WITH_TIMEOUT(item->progressBar()->value() > 0, Timeout);
    QVERIFY2(!item->isFinished(), qPrintable(item->statusText()));
    QVERIFY(item->progressBar()->isVisible());
    QVERIFY(item->statusText().startsWith(u"正在下载"_s));

    QTest::mouseClick(item->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(item->isFinished(), Timeout);

    QCOMPARE(item->download()->state(), BrowserDownload::Cancelled);
    QCOMPARE(item->statusText(), u"已取消"_s);
    QVERIFY(!item->cancelButton()->isVisible());
    // The listing and the content together show that an earlier file survives a cancelled
    // replacement whole, and that no partial file stays beside it.
    QCOMPARE(entriesOf(QFileInfo(target).absolutePath()),
             existing.isEmpty() ? QStringList() : QStringList{u"held-a.zip"_s});
    QCOMPARE(readFile(target), existing);
}

void TestDownloads::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(512) << u"512 字节"_s;
    QTest::newRow("1 KB") << qint64(1024) << u"1.0 KB"_s;
    // 1536 / 1024 = 1.5. The small values keep one decimal, even 1.0, while 64 and above in these
    // rows are shown as whole numbers.
    QTest::newRow("1.5 KB") << qint64(1536) << u"1.5 KB"_s;
    QTest::newRow("64 KB") << qint64(64 * 1024) << u"64 KB"_s;
    // 5 * 512 * 1024 is 2621440 bytes, and divided by 1048576 that is 2.5.
    QTest::newRow("2.5 MB") << qint64(5 * 512 * 1024) << u"2.5 MB"_s;
    QTest::newRow("700 MB") << qint64(700) * 1024 * 1024 << u"700 MB"_s;
    // The first factor is a qint64 so that the product is computed in 64 bits: 3221225472 does not
    // fit a 32-bit int.
    QTest::newRow("3 GB") << qint64(3) * 1024 * 1024 * 1024 << u"3.0 GB"_s;
    // GB is the largest unit, so this does not turn into 2 TB.
    QTest::newRow("2048 GB stays GB") << qint64(2048) * 1024 * 1024 * 1024 << u"2048 GB"_s;
}

void TestDownloads::sizeText()
{
    // Within this function the name hides the bytes() helper above.
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DownloadItemWidget::sizeText(bytes), text);
}

void TestDownloads::failureIsReported_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("downloadLink");
    QTest::addColumn<bool>("folderIsAFile");
    QTest::addColumn<QString>("reason");

    // The download attribute asks the engine to save the target; without it the click would be an
    // ordinary navigation.
    QTest::newRow("404 behind a download link")
            << u"missing.docx"_s << true << false << u"服务器上没有所请求的文件"_s;
    QTest::newRow("connection drops mid-way")
            << u"download/broken.zip"_s << false << false << u"服务器发送的数据不完整"_s;
    QTest::newRow("connection drops mid-way, resumable")
            << u"download/broken-resumable.zip"_s << false << false << u"服务器发送的数据不完整"_s;
    // Just the start of the sentence is given as the reason, since what follows depends on the
    // machine's folder.
    QTest::newRow("folder cannot be made")
            << u"download/answers.zip"_s << false << true << u"无法在"_s;
}

void TestDownloads::failureIsReported()
{
    QFETCH(QString, path);
    QFETCH(bool, downloadLink);
    QFETCH(bool, folderIsAFile);
    QFETCH(QString, reason);

    // For the blocked case this is Downloads/blocked, written below as a plain file. The target
    // Downloads/blocked/answers.zip then needs a folder where a file stands. In the other rows it
    // is Downloads itself.
    const QString folder = inDownloads(folderIsAFile ? u"blocked"_s : QString());
    if (folderIsAFile)
        writeFile(folder, "a file where the folder should be");
    const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
    m_answers = {target};
    clickLink(path, downloadLink);
    DownloadItemWidget *item = waitForItem(1);
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->isFinished(), Timeout);

    QCOMPARE(item->download()->state(), BrowserDownload::Failed);
    QVERIFY2(item->statusText().startsWith(u"下载失败："_s) && item->statusText().contains(reason),
             qPrintable(item->statusText()));
    // Chinese only: the engine's English reason goes to the log, not to the user.
    QString shown = item->statusText();
    // The folder's path may hold Latin letters of its own, such as "blocked", so it is taken out
    // before the search for English text.
    shown.remove(QDir::toNativeSeparators(folder));
    static const QRegularExpression latin(u"[A-Za-z]"_s);
    QVERIFY2(!shown.contains(latin), qPrintable(item->statusText()));
    // Retrying on its own, the engine asks for the download again; the user is asked once.
    QCOMPARE(m_asked.size(), 1);
    const QString downloads = inDownloads(QString());
    // The blocking file must still be there, and in the other rows not even the 10000 received
    // bytes may remain.
    QCOMPARE(entriesOf(downloads), folderIsAFile ? QStringList{u"blocked"_s} : QStringList());
}

void TestDownloads::severalAtOnce()
{
    const QStringList targets{inDownloads(u"held-a.zip"_s), inDownloads(u"held-b.zip"_s)};
    m_answers = targets;
    clickLink(u"download/held-a.zip"_s);
    // The first item must exist before the second click, so that held-a.zip gets the first answer
    // and held-b.zip the second.
    DownloadItemWidget *first = waitForItem(1);
    QVERIFY(first);
    clickLink(u"download/held-b.zip"_s);
    DownloadItemWidget *second = waitForItem(2);
    QVERIFY(second);
    QVERIFY2(!first->isFinished(), "the first download must still run when the second starts");
    // Released only after both items exist, which proves that the downloads overlapped.
    m_server.release(u"download/held-a.zip"_s);
    m_server.release(u"download/held-b.zip"_s);
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), Timeout);

    QCOMPARE(first->download()->state(), BrowserDownload::Completed);
    QCOMPARE(second->download()->state(), BrowserDownload::Completed);
    QCOMPARE(readFile(targets.at(0)), HeldBody);
    QCOMPARE(readFile(targets.at(1)), HeldBody);
    // Two names and no more: neither download leaves a partial file, and neither was saved under a
    // changed name.
    QCOMPARE(entriesOf(inDownloads(QString())), QStringList({u"held-a.zip"_s, u"held-b.zip"_s}));
}

void TestDownloads::sameFileTwiceIsRefused()
{
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);
    const QString target = inDownloads(u"held-a.zip"_s);
    // The two links lead to different files, held-a.zip and answers.zip, but both are answered
    // with one target. The clash is over the place on disk, not the address.
    m_answers = {target, target};
    clickLink(u"download/held-a.zip"_s);
    DownloadItemWidget *running = waitForItem(1);
    QVERIFY(running);
    clickLink(u"download/answers.zip"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 2, Timeout);

    // Checked without a further wait: the refusal has to be reported by the time the second
    // question has been seen answered.
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported.at(0).at(0).toString().contains(u"正在下载中"_s),
             qPrintable(reported.at(0).at(0).toString()));
    QCOMPARE(m_controller->window()->items().size(), 1);
    // The refusal must not disturb the running download, which is then released and compared byte
    // for byte with its own body.
    QVERIFY(!running->isFinished());
    m_server.release(u"download/held-a.zip"_s);
    QTRY_VERIFY_WITH_TIMEOUT(running->isFinished(), Timeout);
    QCOMPARE(running->download()->state(), BrowserDownload::Completed);
    QCOMPARE(readFile(target), HeldBody);
}

void TestDownloads::quittingMidwayLeavesNothing()
{
    const QString target = inDownloads(u"held-a.zip"_s);
    m_answers = {target};
    clickLink(u"download/held-a.zip"_s);
    DownloadItemWidget *item = waitForItem(1);
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->progressBar()->value() > 0, Timeout);
    // Becomes null when the download object is deleted, so it can be tested after its owner is
    // gone.
    QPointer<BrowserDownload> download = item->download();

    // As main() ends the program: the window goes, then the profile.
    m_window.reset();
    // Cleared by hand because the window deleted it; cleanup() then sees null and returns at once.
    m_controller = nullptr;
    m_profile.reset();

    QVERIFY(!download);
    // No wait here either: the partial file must be gone by the time the profile's destructor has
    // returned, since a program that is ending has no later moment to remove it.
    QCOMPARE(entriesOf(QFileInfo(target).absolutePath()), QStringList());
}

CUILING_TEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
