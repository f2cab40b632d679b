// After a crash, a kill or a power cut the open pages come back with what was typed in them; a
// normal end leaves nothing behind; a record that cannot be used never stops a start.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "prompts/errorreporter.h"
#include "recovery/recordfile.h"
#include "recovery/sessionrecovery.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"
#include "window/windowclosing.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::browserOf;
using testsupport::evaluate;
using testsupport::page;
using testsupport::pageNames;

namespace {

// Fields at fixed places, so a click finds them.
const QString Fields = u"<textarea id=\"work\" style=\"position:absolute;left:0;top:0;"
                       u"width:400px;height:120px\"></textarea>"
                       u"<input id=\"short\" style=\"position:absolute;left:0;top:160px;"
                       u"width:400px\">"_s;
const QPoint WorkField(100, 60);
const QPoint ShortField(100, 170);
// What a frame's form sends.
const QString FrameBody = u"frame-body-5150"_s;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text as the engine keeps it in a page's state (UTF-16) and as a form sends it (UTF-8).
bool holds(const QByteArray &bytes, const QString &text)
{
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes.contains(utf16) || bytes.contains(text.toUtf8())
            || bytes.contains(QUrl::toPercentEncoding(text));
}

QString captionsOf(TForm1 *form)
{
    QStringList captions;
    const TPageControl *pages = form->pages()->pageControl();
    for (int i = 0; i < pages->pageCount(); ++i)
        captions.append(pages->page(i)->caption());
    return captions.join(u',');
}

} // namespace

// The program's intervals but for the write interval: waits that count it out stay short. The
// engine still has its time to hear of typing in a page in the background.
constexpr WriteIntervals QuickWrites{.writeMs = 500, .engineLagMs = 1200, .settleMs = 6000};

class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesComeBackWithWhatWasTyped_data();
    void pagesComeBackWithWhatWasTyped();
    void declinedPagesAreDropped();
    void normalCloseLeavesNoRecord();
    void theQuestion_data();
    void theQuestion();
    void unusableRecordIsSetAside_data();
    void unusableRecordIsSetAside();
    void formAnswerIsNotPostedAgain_data();
    void formAnswerIsNotPostedAgain();
    void framesFormIsNotPostedAgain_data();
    void framesFormIsNotPostedAgain();
    void passwordsStayOffDisk_data();
    void passwordsStayOffDisk();
    void openingAndClosingPagesIsWrittenAtOnce();
    void typingIsWrittenAtMostEveryInterval();
    void idleWritesNothing();
    void recordThatCannotBeWrittenIsSaidOnce();
    void recordIsKeptWhileWorkIsAtStake_data();
    void recordIsKeptWhileWorkIsAtStake();
    void restoreThatEndedTheProgramIsOfferedAgain();
    void atMostThirtyPagesComeBack();

private:
    // The window as the program makes it, without waiting for its start page: a restore may
    // take the main page elsewhere first.
    void start(const QString &path);
    bool openWindowOn(const QString &path, const QString &title);
    TWebBrowser *openPage(const QString &path, const QString &title);
    void type(TWebBrowser *browser, QPoint field, const QString &text);
    QString valueIn(TWebBrowser *browser, const QString &id);
    std::optional<RecoveryRecord> record() const;
    // Ends the window as a crash does: nothing of it runs any more, its record stays.
    void crash();
    // A record of the main page and a new window, as a run on these pages leaves it.
    void leaveRecordWithTwoPages();
    int posts(const QString &path) const { return m_posts.value(path); }

    DemoServer m_server;
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    QList<int> m_asked;
    QList<bool> m_duringRestore;
    bool m_restore = true;
    QHash<QString, int> m_posts;
    QHash<QString, int> m_gets;
};

void TestRecovery::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"main.html"_s, page(u"主页题目"_s, Fields));
    m_server.setPage(u"window.html"_s, page(u"新窗口题目"_s, Fields));
    m_server.setPage(u"start.html"_s, page(u"起始页"_s));
    // Asks before it is left once something is typed, as the site's answer pages do.
    m_server.setPage(u"asking.html"_s,
                     page(u"作答中"_s,
                          Fields
                                  + u"<script>let typed = false;"
                                    u"addEventListener('input', () => { typed = true; });"
                                    u"addEventListener('beforeunload', e => {"
                                    u"  if (typed) { e.preventDefault(); e.returnValue = ''; } });"
                                    u"</script>"_s));
    // A question that sends its answer as the demo site's do: into a new window, or in place.
    for (const QString target : {u"_blank"_s, u"_self"_s}) {
        m_server.setPage(u"form%1.html"_s.arg(target),
                         page(u"作答"_s,
                              Fields
                                      + u"<form id=\"send\" method=\"post\" action=\"result\" "
                                        u"target=\"%1\"><input type=\"hidden\" name=\"answer\" "
                                        u"value=\"B\"></form>"_s.arg(target)));
    }
    m_server.setPage(u"signin.html"_s,
                     page(u"登录"_s,
                          u"<form id=\"send\" method=\"post\" action=\"result\">"
                          u"<input id=\"user\" name=\"user\" style=\"position:absolute;left:0;"
                          u"top:50px;width:400px\">"
                          u"<input id=\"pw\" name=\"pw\" type=\"password\" "
                          u"style=\"position:absolute;left:0;top:160px;width:400px\"></form>"_s));
    // A question whose answer is sent from a frame inside the page.
    m_server.setPage(u"framed.html"_s,
                     page(u"框架作答"_s,
                          Fields
                                  + u"<iframe id=\"inner\" src=\"frameform.html\" "
                                    u"style=\"position:absolute;left:0;top:220px\"></iframe>"_s));
    m_server.setPage(
            u"frameform.html"_s,
            page(u"框架表单"_s,
                 u"<form id=\"send\" method=\"post\" action=\"result\">"
                 u"<input type=\"hidden\" name=\"answer\" value=\"%1\"></form>"_s.arg(FrameBody)));
    m_server.setHandler(u"result"_s, [this](const QHttpServerRequest &request) {
        const bool post = request.method() == QHttpServerRequest::Method::Post;
        ++(post ? m_posts : m_gets)[u"result"_s];
        return DemoServer::Reply{page(post ? u"已提交"_s : u"结果"_s)};
    });
}

void TestRecovery::init()
{
    m_asked.clear();
    m_duringRestore.clear();
    m_restore = true;
    m_posts.clear();
    m_gets.clear();
    m_answers = testsupport::headlessPrompts();
    m_answers.restorePages = [this](QWidget *, int pageCount, bool duringRestore) {
        m_duringRestore.append(duringRestore);
        m_asked.append(pageCount);
        return m_restore;
    };
    if (const QFileInfo folder(QFileInfo(recordfile::path()).path()); folder.isFile())
        QFile::remove(folder.filePath());
    QFile::remove(recordfile::path());
    QFile::remove(recordfile::setAsidePath());
    recordfile::markRestoring(false);
    QDir(recordfile::path()).removeRecursively();
    QDir(recordfile::setAsidePath()).removeRecursively();
}

void TestRecovery::cleanup()
{
    m_form.reset();
}

void TestRecovery::start(const QString &path)
{
    m_form = std::make_unique<TForm1>(testsupport::profile(), testsupport::answeredBy(&m_answers),
                                      m_server.url(path).toString());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

bool TestRecovery::openWindowOn(const QString &path, const QString &title)
{
    m_form = testsupport::openForm(m_server.url(path), title, testsupport::answeredBy(&m_answers));
    return m_form != nullptr;
}

TWebBrowser *TestRecovery::openPage(const QString &path, const QString &title)
{
    return testsupport::openLoadedWindow(m_form.get(), path, title);
}

void TestRecovery::type(TWebBrowser *browser, QPoint field, const QString &text)
{
    m_form->pages()->pageControl()->setActivePage(BrowserPage::of(browser));
    QTRY_VERIFY(browser->inputWidget() && browser->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilDrawn(browser));
    QVERIFY(testsupport::waitUntilTakesInput(browser));
    testsupport::click(browser->inputWidget(), Qt::LeftButton, field);
    QTest::keyClicks(browser->inputWidget(), text);
    QTRY_VERIFY(evaluate(browser, u"document.activeElement.value"_s).toString() == text);
}

QString TestRecovery::valueIn(TWebBrowser *browser, const QString &id)
{
    return evaluate(browser, u"(document.getElementById('%1') || {}).value"_s.arg(id)).toString();
}

std::optional<RecoveryRecord> TestRecovery::record() const
{
    return RecoveryRecord::fromBytes(fileBytes(recordfile::path()));
}

void TestRecovery::crash()
{
    m_form.reset();
}

void TestRecovery::leaveRecordWithTwoPages()
{
    RecoveryRecord made;
    // States a browser cannot read: the pages come back at their addresses.
    made.pages = {{true, m_server.url(u"main.html"_s), {}},
                  {false, m_server.url(u"window.html"_s), {}}};
    made.activeIndex = 1;
    QVERIFY(QDir().mkpath(QFileInfo(recordfile::path()).path()));
    QFile file(recordfile::path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(made.toBytes());
}

void TestRecovery::pagesComeBackWithWhatWasTyped_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<bool>("byScript");

    QTest::newRow("typed, new window active") << 1 << false;
    QTest::newRow("typed, main page active") << 0 << false;
    QTest::newRow("set by the page's script") << 1 << true;
}

void TestRecovery::pagesComeBackWithWhatWasTyped()
{
    QFETCH(int, active);
    QFETCH(bool, byScript);

    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    TWebBrowser *main = m_form->mainBrowser();
    TWebBrowser *window = openPage(u"window.html"_s, u"新窗口题目"_s);
    QVERIFY(window);
    const QString mainText = byScript ? u"主页的解题过程"_s : u"x squared"_s;
    const QString windowText = byScript ? u"新窗口的答案"_s : u"answer B"_s;
    if (byScript) {
        for (auto [browser, text] : {std::pair(main, mainText), std::pair(window, windowText)}) {
            evaluate(browser,
                     u"const work = document.getElementById('work'); work.value = '%1';"
                     u"work.dispatchEvent(new Event('input'))"_s.arg(text));
        }
        // Script leaves no trace the program sees: a click somewhere in the window does.
        testsupport::click(window->inputWidget(), Qt::LeftButton, QPoint(500, 400));
    } else {
        type(main, WorkField, mainText);
        type(window, WorkField, windowText);
        type(window, ShortField, u"42"_s);
    }
    m_form->pages()->pageControl()->setActivePageIndex(active);
    // The last field typed is on disk too before the crash.
    const auto shortFieldKept = [&] {
        const auto kept = record();
        for (const PageSnapshot &snapshot : kept ? kept->pages : QList<PageSnapshot>()) {
            for (const FieldAnswer &answer : snapshot.answers) {
                if (answer.value == u"42")
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(record() && record()->activeIndex == active
                                     && holds(fileBytes(recordfile::path()), mainText)
                                     && holds(fileBytes(recordfile::path()), windowText)
                                     && (byScript || shortFieldKept()),
                             20000);

    crash();
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{2});
    QCOMPARE(pageNames(m_form.get()), (QStringList{u"jasfirst"_s, u"jasfirst1"_s}));
    QCOMPARE(captionsOf(m_form.get()), u"主界面,双击关闭"_s);
    QCOMPARE(m_form->pages()->pageControl()->activePageIndex(), active);
    main = m_form->mainBrowser();
    window = browserOf(m_form->pages()->pageControl()->page(1));
    QTRY_COMPARE(main->url(), m_server.url(u"main.html"_s));
    QTRY_COMPARE(window->url(), m_server.url(u"window.html"_s));
    QTRY_COMPARE(valueIn(main, u"work"_s), mainText);
    QTRY_COMPARE(valueIn(window, u"work"_s), windowText);
    if (!byScript)
        QCOMPARE(valueIn(window, u"short"_s), u"42"_s);
    // The next new window counts on from the restored ones.
    QVERIFY(testsupport::openWindow(m_form.get(), u"window.html"_s, main));
    QCOMPARE(pageNames(m_form.get()).last(), u"jasfirst2"_s);
}

void TestRecovery::declinedPagesAreDropped()
{
    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    QVERIFY(openPage(u"window.html"_s, u"新窗口题目"_s));
    type(m_form->mainBrowser(), WorkField, u"dropped"_s);
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"dropped"_s), 20000);

    crash();
    m_restore = false;
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{2});
    // A start as any other: the main page at the start address, and a record of this run only.
    QCOMPARE(pageNames(m_form.get()), QStringList{u"jasfirst"_s});
    QTRY_COMPARE(m_form->mainBrowser()->title(), u"起始页"_s);
    QTRY_VERIFY(record() && record()->pages.size() == 1
                && record()->pages.at(0).address == m_server.url(u"start.html"_s));
    QVERIFY(!holds(fileBytes(recordfile::path()), u"dropped"_s));

    // And the run after it is not offered the dropped pages either.
    crash();
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, (QList<int>{2, 1}));
}

void TestRecovery::normalCloseLeavesNoRecord()
{
    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    m_form->recovery()->setIntervals(QuickWrites);
    QVERIFY(openPage(u"window.html"_s, u"新窗口题目"_s));
    type(m_form->mainBrowser(), WorkField, u"closing"_s);
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"closing"_s), 20000);

    QVERIFY(m_form->close());
    QVERIFY(!QFile::exists(recordfile::path()));
    // The pages live on until the window goes; nothing of them is written any more.
    Clock::system()->advance(m_form->recovery()->intervals().writeMs + 500);
    m_form->recovery()->waitForWrites();
    QVERIFY(!QFile::exists(recordfile::path()));

    m_form.reset();
    QVERIFY(openWindowOn(u"start.html"_s, u"起始页"_s));
    QTest::qWait(500);
    QCOMPARE(m_asked, QList<int>{});
}

void TestRecovery::theQuestion_data()
{
    QTest::addColumn<QString>("answer"); // a button's text, a key, or "window goes"
    QTest::addColumn<bool>("restored");

    QTest::newRow("恢复") << u"恢复"_s << true;
    QTest::newRow("不恢复") << u"不恢复"_s << false;
    QTest::newRow("Enter") << u"Enter"_s << true;
    QTest::newRow("Esc") << u"Esc"_s << false;
    QTest::newRow("window goes while asking") << u"window goes"_s << false;
}

// The program's own question box, as the user meets it.
void TestRecovery::theQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, restored);

    leaveRecordWithTwoPages();
    const QByteArray left = fileBytes(recordfile::path());
    m_answers.restorePages = Prompts::standard().restorePages;

    QString text;
    QStringList buttons;
    QString defaultButton;
    // Looks for the box from inside its own event loop, and answers it.
    QTimer answering;
    answering.setInterval(50);
    connect(&answering, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answering.stop();
        text = box->text();
        for (QAbstractButton *button : box->buttons())
            buttons.append(button->text());
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (answer == u"Enter" || answer == u"Esc") {
            QTest::keyClick(box, answer == u"Enter" ? Qt::Key_Return : Qt::Key_Escape);
        } else if (answer == u"window goes") {
            m_form.reset();
        } else {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        }
    });
    answering.start();
    // Not start(): the window may go before it has shown.
    m_form = std::make_unique<TForm1>(testsupport::profile(), testsupport::answeredBy(&m_answers),
                                      m_server.url(u"start.html"_s).toString());
    m_form->show();
    QTRY_VERIFY(!text.isEmpty());
    QCOMPARE(text, u"上次程序没有正常退出。要恢复当时打开的 2 个网页吗？"_s);
    buttons.sort();
    QCOMPARE(buttons, (QStringList{u"不恢复"_s, u"恢复"_s}));
    QCOMPARE(defaultButton, u"恢复"_s);

    if (answer == u"window goes") {
        QTRY_VERIFY(!m_form);
        // Nothing was decided: the record waits for the next start.
        QCOMPARE(fileBytes(recordfile::path()), left);
        return;
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(pageNames(m_form.get()),
             restored ? (QStringList{u"jasfirst"_s, u"jasfirst1"_s}) : QStringList{u"jasfirst"_s});
    QCOMPARE(m_form->pages()->pageControl()->activePageIndex(), restored ? 1 : 0);
    QTRY_COMPARE(m_form->mainBrowser()->title(), restored ? u"主页题目"_s : u"起始页"_s);
}

void TestRecovery::unusableRecordIsSetAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    // What stands at the record's path: a file of these bytes, or a folder, a FIFO, a link to a
    // file of them, a file of another user's, a file bigger than a record may be.
    QTest::addColumn<QString>("place");

    RecoveryRecord valid;
    valid.pages = {{true, m_server.url(u"main.html"_s), QByteArray(64, 'x')}};
    const QByteArray whole = valid.toBytes();
    QByteArray garbled = whole;
    garbled[garbled.size() / 2] = char(garbled[garbled.size() / 2] ^ 0x5a);
    QByteArray newer;
    {
        QDataStream out(&newer, QIODevice::WriteOnly);
        out << RecoveryRecord::Magic << RecoveryRecord::Version + 1 << QByteArray("later");
    }
    const QString damaged = u"恢复记录已损坏或无法读取"_s;

    const QString file = u"file"_s;
    QTest::newRow("empty") << QByteArray("") << damaged << file;
    QTest::newRow("truncated") << whole.left(whole.size() - 7) << damaged << file;
    QTest::newRow("garbled") << garbled << damaged << file;
    QTest::newRow("another file") << QByteArray("[General]\nx=1\n") << damaged << file;
    QTest::newRow("newer version") << newer << u"恢复记录来自更新版本的程序"_s << file;
    QTest::newRow("a folder in its place") << QByteArray() << damaged << u"folder"_s;
    // Each of these would be a usable record if it were read.
    QTest::newRow("a FIFO in its place (never opened)") << QByteArray() << damaged << u"fifo"_s;
    QTest::newRow("a link to a record") << whole << damaged << u"link"_s;
    QTest::newRow("another user's record") << whole << damaged << u"foreign"_s;
    RecoveryRecord huge = valid;
    huge.pages[0].state = QByteArray(recordfile::MaxBytes, 'x');
    QTest::newRow("a record bigger than 64 MiB") << huge.toBytes() << damaged << file;
}

void TestRecovery::unusableRecordIsSetAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    QFETCH(QString, place);

    const QString path = recordfile::path();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QString elsewhere = QFileInfo(path).path() + u"/elsewhere"_s;
    QFile::remove(elsewhere);
    if (place == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (place == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(place == u"link" ? elsewhere : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (place == u"link")
            QVERIFY(QFile::link(elsewhere, path));
        if (place == u"foreign" && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            QSKIP("Only root can give the record to another user");
    }

    start(u"start.html"_s);
    auto *status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
    QTRY_VERIFY(status->panelText(0).contains(says));
    QVERIFY(status->panelText(0).startsWith(u"上次打开的网页无法恢复"_s));
    QVERIFY2(status->panelText(0).contains(QDir::toNativeSeparators(recordfile::setAsidePath())),
             qPrintable(status->panelText(0)));
    // Still said once the start page has loaded, which says its own.
    QTRY_COMPARE(m_form->mainBrowser()->title(), u"起始页"_s);
    QTRY_VERIFY(!m_form->mainBrowser()->Busy());
    QVERIFY2(status->panelText(0).contains(says), qPrintable(status->panelText(0)));

    QCOMPARE(m_asked, QList<int>{});
    QCOMPARE(pageNames(m_form.get()), QStringList{u"jasfirst"_s});
    const QFileInfo setAside(recordfile::setAsidePath());
    if (place == u"folder")
        QVERIFY(setAside.isDir());
    else if (place == u"fifo")
        QVERIFY(setAside.exists() && !setAside.isFile() && !setAside.isDir());
    else if (place == u"link")
        QVERIFY(setAside.isSymLink());
    else
        QCOMPARE(fileBytes(recordfile::setAsidePath()), bytes);
    QFile::remove(elsewhere);
    // This run keeps its own record.
    QTRY_VERIFY(record() && record()->pages.size() == 1);
}

void TestRecovery::formAnswerIsNotPostedAgain_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("resultPage");

    QTest::newRow("answer in a new window (as the demo site)") << u"_blank"_s << 1;
    QTest::newRow("answer in the same page") << u"_self"_s << 0;
}

void TestRecovery::formAnswerIsNotPostedAgain()
{
    QFETCH(QString, target);
    QFETCH(int, resultPage);

    const QString form = u"form%1.html"_s.arg(target);
    QVERIFY(openWindowOn(form, u"作答"_s));
    type(m_form->mainBrowser(), WorkField, u"my working"_s);
    evaluate(m_form->mainBrowser(), u"document.getElementById('send').submit()"_s);
    QTRY_COMPARE(posts(u"result"_s), 1);
    TWebBrowser *result = testsupport::waitForNewPage(m_form.get(), resultPage + 1);
    QVERIFY(result);
    QTRY_COMPARE(result->title(), u"已提交"_s);
    QTRY_VERIFY_WITH_TIMEOUT(record() && record()->pages.size() == resultPage + 1
                                     && record()->pages.at(resultPage).address
                                             == m_server.url(u"result"_s),
                             20000);

    crash();
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{resultPage + 1});
    result = browserOf(m_form->pages()->pageControl()->page(resultPage));
    QVERIFY(result);
    // At its address, asked for afresh: the form is not sent again.
    QTRY_COMPARE(result->title(), u"结果"_s);
    QCOMPARE(result->url(), m_server.url(u"result"_s));
    QCOMPARE(m_gets.value(u"result"_s), 1);
    QCOMPARE(posts(u"result"_s), 1);

    TWebBrowser *question = m_form->mainBrowser();
    if (resultPage == 0) {
        // The question is one step back, with the working in it.
        QTRY_VERIFY(question->canGoBack());
        question->GoBack();
        QTRY_COMPARE(question->url(), m_server.url(form));
    }
    QTRY_COMPARE(valueIn(question, u"work"_s), u"my working"_s);
    QCOMPARE(posts(u"result"_s), 1);
}

void TestRecovery::framesFormIsNotPostedAgain_data()
{
    // The pages the student goes on to after the frame sent its form, in turn; each but the last
    // is typed into.
    QTest::addColumn<QStringList>("then");

    QTest::newRow("page still showing") << QStringList();
    QTest::newRow("on to another page, the frame's one step back") << QStringList{u"window.html"_s};
    QTest::newRow("two pages on: the one between keeps what was typed")
            << QStringList{u"window.html"_s, u"start.html"_s};
}

// A form a frame sent is no more kept or sent again than the page's own; the pages after it keep
// what was typed in them.
void TestRecovery::framesFormIsNotPostedAgain()
{
    QFETCH(QStringList, then);

    const QString frameTitle = u"document.getElementById('inner').contentDocument.title"_s;
    QVERIFY(openWindowOn(u"framed.html"_s, u"框架作答"_s));
    TWebBrowser *browser = m_form->mainBrowser();
    QTRY_COMPARE(evaluate(browser, frameTitle).toString(), u"框架表单"_s);
    evaluate(browser,
             u"document.getElementById('inner').contentDocument.getElementById('send').submit()"_s);
    QTRY_COMPARE(posts(u"result"_s), 1);
    QTRY_COMPARE(evaluate(browser, frameTitle).toString(), u"已提交"_s);
    // Work goes on in the page, and is on disk with the page's history.
    type(browser, WorkField, u"after the frame"_s);
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"after the frame"_s), 20000);
    for (const QString &path : std::as_const(then)) {
        browser->Navigate(m_server.url(path).toString());
        QTRY_COMPARE(browser->url(), m_server.url(path));
        QTRY_VERIFY(!browser->Busy());
        if (path != then.last()) {
            type(browser, WorkField, u"on the next page"_s);
            QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"on the next page"_s),
                                     20000);
        }
    }
    if (!then.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(
                record() && record()->pages.at(0).address == m_server.url(then.last()), 20000);
    }
    // What the frame sent is not in the record.
    QVERIFY(!holds(fileBytes(recordfile::path()), FrameBody));

    crash();
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{1});
    browser = m_form->mainBrowser();
    if (then.isEmpty()) {
        // Asked for afresh, the frame at its own address; the work in the page is back.
        QTRY_COMPARE(browser->url(), m_server.url(u"framed.html"_s));
        QTRY_COMPARE(evaluate(browser, frameTitle).toString(), u"框架表单"_s);
        QTRY_COMPARE(valueIn(browser, u"work"_s), u"after the frame"_s);
    } else {
        // The pages after it come back, with what was typed; the frame's page is left out.
        QTRY_COMPARE(browser->url(), m_server.url(then.last()));
        for (qsizetype i = then.size() - 2; i >= 0; --i) {
            QTRY_VERIFY(browser->canGoBack());
            browser->GoBack();
            QTRY_COMPARE(browser->url(), m_server.url(then.at(i)));
            QTRY_COMPARE(valueIn(browser, u"work"_s), u"on the next page"_s);
        }
        QTRY_VERIFY(!browser->Busy());
        QVERIFY(!browser->canGoBack());
    }
    QCOMPARE(posts(u"result"_s), 1);
    QCOMPARE(m_gets.value(u"result"_s), 0);
}

void TestRecovery::passwordsStayOffDisk_data()
{
    QTest::addColumn<bool>("signIn");

    QTest::newRow("typed into a password field") << false;
    QTest::newRow("sent by a sign-in form") << true;
}

void TestRecovery::passwordsStayOffDisk()
{
    QFETCH(bool, signIn);

    const QString password = u"Pw-7seven"_s;
    QVERIFY(openWindowOn(u"signin.html"_s, u"登录"_s));
    // Typed into the page in front, which the engine hears of soon.
    m_form->recovery()->setIntervals({.writeMs = 500, .engineLagMs = 1200, .settleMs = 2500});
    type(m_form->mainBrowser(), WorkField, u"student7"_s);
    type(m_form->mainBrowser(), ShortField, password);
    if (signIn) {
        evaluate(m_form->mainBrowser(), u"document.getElementById('send').submit()"_s);
        QTRY_COMPARE(m_form->mainBrowser()->title(), u"已提交"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
                record() && record()->pages.at(0).address == m_server.url(u"result"_s), 20000);
    }
    // The user name is kept: the record is up to date, and the password is not in it.
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"student7"_s), 20000);
    // Time for the engine to hear of everything typed: until the pages have settled.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->recovery()->isLooking(), 20000);
    QVERIFY(!holds(fileBytes(recordfile::path()), password));

    // Only the user may read it.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
    const QString path = recordfile::path();
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(QFileInfo(path).path()) & others, QFileDevice::Permissions());
}

void TestRecovery::openingAndClosingPagesIsWrittenAtOnce()
{
    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    QTRY_VERIFY(record());
    TPageControl *pages = m_form->pages()->pageControl();
    QElapsedTimer sinceChange;
    QList<qint64> delays;
    connect(pages, &TPageControl::pagesChanged, this, [&] { sinceChange.start(); });
    connect(m_form->recovery(), &SessionRecovery::written, this,
            [&] { delays.append(sinceChange.isValid() ? sinceChange.elapsed() : -1); });

    QVERIFY(testsupport::openWindow(m_form.get(), u"window.html"_s));
    QTRY_VERIFY(record() && record()->pages.size() == 2);
    // Said once the bytes are on disk, a turn after they are.
    QTRY_VERIFY(!delays.isEmpty());
    QVERIFY2(delays.first() >= 0 && delays.first() < m_form->recovery()->intervals().writeMs / 2,
             qPrintable(QString::number(delays.first())));

    delays.clear();
    QVERIFY(m_form->pages()->closePage(pages->page(1)));
    QTRY_VERIFY(record() && record()->pages.size() == 1);
    QTRY_VERIFY(!delays.isEmpty());
    QVERIFY2(delays.first() >= 0 && delays.first() < m_form->recovery()->intervals().writeMs / 2,
             qPrintable(QString::number(delays.first())));
}

void TestRecovery::typingIsWrittenAtMostEveryInterval()
{
    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    // Shorter than the program's, so that several intervals pass while typing.
    // Answers the program's own script sees are written as often as the engine's state here.
    m_form->recovery()->setIntervals({.writeMs = 1000,
                                      .engineLagMs = 600,
                                      .settleMs = 3000,
                                      .answerDelayMs = 100,
                                      .answerGapMs = 1000});
    TWebBrowser *main = m_form->mainBrowser();
    type(main, WorkField, u"a"_s);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> writes;
    connect(m_form->recovery(), &SessionRecovery::written, this,
            [&] { writes.append(clock.elapsed()); });

    // Three and a half intervals of steady typing.
    QString typed = u"a"_s;
    while (clock.elapsed() < 3500) {
        QTest::keyClick(main->inputWidget(), Qt::Key_B);
        typed += u'b';
        QTest::qWait(150);
    }
    const qsizetype whileTyping = writes.size();
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), typed), 10000);

    QVERIFY2(whileTyping >= 2, qPrintable(QString::number(whileTyping)));
    for (qsizetype i = 1; i < writes.size(); ++i) {
        // The signal follows the disk, whose time to sync varies under load.
        QVERIFY2(writes.at(i) - writes.at(i - 1) >= m_form->recovery()->intervals().writeMs - 100,
                 qPrintable(u"writes at %1 and %2 ms"_s.arg(writes.at(i - 1)).arg(writes.at(i))));
    }
}

void TestRecovery::idleWritesNothing()
{
    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    m_form->recovery()->setIntervals(QuickWrites);
    QVERIFY(openPage(u"window.html"_s, u"新窗口题目"_s));
    type(m_form->mainBrowser(), WorkField, u"then nothing"_s);
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"then nothing"_s), 20000);
    // Settled: the last look at the pages is behind, and nothing is due.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->recovery()->isLooking(), 20000);

    const QString path = recordfile::path();
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QSignalSpy written(m_form->recovery(), &SessionRecovery::written);
    Clock::system()->advance(3 * m_form->recovery()->intervals().writeMs);
    m_form->recovery()->waitForWrites();
    QCoreApplication::processEvents();
    QVERIFY(!m_form->recovery()->isLooking());
    QCOMPARE(written.size(), 0);
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

void TestRecovery::recordThatCannotBeWrittenIsSaidOnce()
{
    // A file where the record's folder goes: nothing can be made below it, even as root.
    const QString folder = QFileInfo(recordfile::path()).path();
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);

    QVERIFY(openWindowOn(u"main.html"_s, u"主页题目"_s));
    m_form->recovery()->setIntervals(QuickWrites);
    QTRY_COMPARE(reported.size(), 1);
    const QString message = reported.at(0).at(0).toString();
    QVERIFY2(message.startsWith(u"无法保存页面恢复记录"_s), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(recordfile::path())), qPrintable(message));

    // The pages work on, and it is not said again.
    QVERIFY(openPage(u"window.html"_s, u"新窗口题目"_s));
    type(m_form->mainBrowser(), WorkField, u"still typing"_s);
    Clock::system()->advance(m_form->recovery()->intervals().writeMs * 2);
    m_form->recovery()->waitForWrites();
    QCoreApplication::processEvents();
    QCOMPARE(reported.size(), 1);
}

void TestRecovery::recordIsKeptWhileWorkIsAtStake_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("kept");

    QTest::newRow("window closed, every page agreed") << u"close"_s << false;
    QTest::newRow("logout, every page asked and agreed") << u"logout asking"_s << false;
    QTest::newRow("logout that let nothing be asked") << u"logout unasked"_s << true;
    QTest::newRow("quit while a leave-page question is open") << u"quit leaving"_s << true;
    QTest::newRow("window closed with a page whose renderer ended") << u"renderer"_s << true;
    QTest::newRow("quit while the restore question is open") << u"quit restoring"_s << true;
    QTest::newRow("window closed while the restore question is open")
            << u"close restoring"_s << true;
}

// The record goes only when every page agreed to go (or the user declined it); any other end
// leaves it for the next start.
void TestRecovery::recordIsKeptWhileWorkIsAtStake()
{
    QFETCH(QString, end);
    QFETCH(bool, kept);

    // The window's part of the program's quit: Qt WebEngine 6.10 ends itself on aboutToQuit too,
    // and a second one in the same process crashes it.
    const auto quit = [this] {
        m_form->closing()->programQuits();
    };
    if (end.endsWith(u" restoring")) {
        leaveRecordWithTwoPages();
        const QByteArray left = fileBytes(recordfile::path());
        m_answers.restorePages = [&](QWidget *, int, bool) {
            if (end == u"quit restoring")
                quit();
            else
                m_form->close();
            return false;
        };
        // Not start(): the window may close before it has shown.
        m_form = std::make_unique<TForm1>(testsupport::profile(),
                                          testsupport::answeredBy(&m_answers),
                                          m_server.url(u"start.html"_s).toString());
        m_form->show();
        QTRY_VERIFY(m_form->recovery() && !m_form->recovery()->isLooking());
        Clock::system()->advance(m_form->recovery()->intervals().writeMs);
        m_form->recovery()->waitForWrites();
        QCOMPARE(fileBytes(recordfile::path()), left);
        return;
    }

    QVERIFY(openWindowOn(u"asking.html"_s, u"作答中"_s));
    TWebBrowser *window = openPage(u"window.html"_s, u"新窗口题目"_s);
    QVERIFY(window);
    type(m_form->mainBrowser(), WorkField, u"main work"_s);
    type(window, WorkField, u"window work"_s);
    QTRY_VERIFY_WITH_TIMEOUT(holds(fileBytes(recordfile::path()), u"main work"_s)
                                     && holds(fileBytes(recordfile::path()), u"window work"_s),
                             5000);
    m_answers.leavePage = [](QWidget *) {
        return true;
    };
    int ended = 0;
    if (end == u"close") {
        QVERIFY(m_form->close());
    } else if (end == u"logout asking") {
        QVERIFY(m_form->closing()->endSession(true));
        QVERIFY(m_form->close());
    } else if (end == u"logout unasked") {
        QVERIFY(m_form->closing()->endSession(false));
        QVERIFY(m_form->close());
    } else if (end == u"quit leaving") {
        m_answers.leavePage = [&](QWidget *) {
            quit();
            return false;
        };
        QVERIFY(!m_form->close());
    } else if (end == u"renderer") {
        QVERIFY(::kill(pid_t(window->rendererProcessId()), SIGKILL) == 0);
        QTRY_VERIFY(window->hasCrashed());
        // Pages of one site may share the renderer: the main page's may have ended with it.
        ended = m_form->mainBrowser()->hasCrashed() ? 2 : 1;
        QVERIFY(m_form->close());
    }
    QCOMPARE(QFile::exists(recordfile::path()), kept);
    if (!kept)
        return;
    QVERIFY(record());
    if (end == u"renderer") {
        // Only the pages whose work the renderer took along.
        QCOMPARE(record()->pages.size(), ended);
        QCOMPARE(record()->pages.last().address, m_server.url(u"window.html"_s));
        QVERIFY(holds(fileBytes(recordfile::path()), u"window work"_s));
    } else {
        QCOMPARE(record()->pages.size(), 2);
        QVERIFY(holds(fileBytes(recordfile::path()), u"main work"_s));
    }
    m_form.reset();
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{int(record()->pages.size())});
}

// A restore the program ended during is offered again, with not restoring as the default.
void TestRecovery::restoreThatEndedTheProgramIsOfferedAgain()
{
    leaveRecordWithTwoPages();
    // Held back: the restore cannot be over before the crash.
    m_server.setDelay(u"window.html"_s, 60000);
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{2});
    QCOMPARE(m_duringRestore, QList<bool>{false});
    QTRY_COMPARE(pageNames(m_form.get()).size(), 2);
    crash();
    m_server.setDelay(u"window.html"_s, 0);

    // Asked with the reason, and the standard question defaults to not restoring.
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, (QList<int>{2, 2}));
    QCOMPARE(m_duringRestore, (QList<bool>{false, true}));
    crash();

    QString text;
    QString defaultButton;
    m_answers.restorePages = Prompts::standard().restorePages;
    {
        // The question waits in its own event loop: answered from there.
        const testsupport::AnswerWhenShown answering(
                u"the restore question"_s, [&](QWidget *widget) {
                    auto *box = qobject_cast<QMessageBox *>(widget);
                    if (!box || !text.isEmpty())
                        return false;
                    text = box->text();
                    defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                    QTest::keyClick(box, Qt::Key_Return);
                    return true;
                });
        start(u"start.html"_s);
        QTRY_VERIFY(!text.isEmpty());
    }
    QVERIFY2(text.startsWith(u"上次程序在恢复网页时意外退出"_s), qPrintable(text));
    QCOMPARE(defaultButton, u"不恢复"_s);
    // Enter took the default: a start as any other, and the record of this run alone.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(pageNames(m_form.get()), QStringList{u"jasfirst"_s});
    QTRY_VERIFY(record() && record()->pages.size() == 1);
    QVERIFY(!recordfile::wasRestoring());
}

void TestRecovery::atMostThirtyPagesComeBack()
{
    RecoveryRecord made;
    made.pages.append({true, m_server.url(u"main.html"_s), {}});
    for (int i = 1; i <= SessionRecovery::MaxRestoredPages + 2; ++i)
        made.pages.append({false, m_server.url(u"start.html?n=%1"_s.arg(i)), {}});
    QVERIFY(QDir().mkpath(QFileInfo(recordfile::path()).path()));
    QFile file(recordfile::path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(made.toBytes());
    file.close();
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);

    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, QList<int>{SessionRecovery::MaxRestoredPages + 3});
    QCOMPARE(m_form->pages()->pageControl()->pageCount(), SessionRecovery::MaxRestoredPages);
    QTRY_COMPARE(reported.size(), 1);
    const QString message = reported.at(0).at(0).toString();
    // The pages left out are named, and only they: the last ones in tab order.
    QStringList named;
    for (const QString &line : message.split(u'\n')) {
        if (line.contains(u"start.html?n="_s))
            named.append(line.section(u"n="_s, 1));
    }
    QCOMPARE(named, (QStringList{u"30"_s, u"31"_s, u"32"_s}));
}

CUILING_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
