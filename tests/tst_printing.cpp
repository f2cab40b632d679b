// The print header and footer store, and printing a page with them.
#include "demoserver.h"
#include "prompts/errorreporter.h"
#include "printing/pageprinter.h"
#include "printing/pagesetup.h"
#include "testsupport.h"
#include "pages/tpagecontrol.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPdfDocument>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using printing::Band;

namespace {

QString settingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(u"cuiling/cuiling.ini"_s);
}

QString storedValue(const QString &name)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(u"PageSetup/"_s + name, u"<missing>"_s).toString();
}

// Long enough for three printed pages or more; its text never repeats the title or address.
QByteArray printPage()
{
    QString body;
    for (int i = 1; i <= 60; ++i)
        body += u"<p style=\"margin:0 0 14px\">第 %1 题：计算下列各式的值。</p>"_s.arg(i);
    return (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>练习卷甲</title></head>"
            u"<body style=\"font-size:16px\">"_s
            + body + u"</body></html>"_s)
            .toUtf8();
}

// The text of each page as a PDF reader sees it. Poppler's pdftotext, as Qt PDF misreads the
// text of the engine's Type 3 fonts.
QStringList pdfPageTexts(const QString &fileName)
{
    QPdfDocument document;
    if (document.load(fileName) != QPdfDocument::Error::None)
        return {};
    QStringList texts;
    for (int i = 1; i <= document.pageCount(); ++i) {
        QProcess pdftotext;
        pdftotext.start(u"pdftotext"_s,
                        {u"-enc"_s, u"UTF-8"_s, u"-f"_s, QString::number(i), u"-l"_s,
                         QString::number(i), fileName, u"-"_s});
        if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
            return {};
        // Qt's PDF writer maps the glyph of 页 back to the radical ⻚ that shares it; on paper
        // they are the same.
        texts.append(QString::fromUtf8(pdftotext.readAllStandardOutput())
                             .replace(QChar(0x2EDA), QChar(0x9875)));
    }
    return texts;
}

// Whether the middle of the first page has ink on it.
bool firstPageHasContent(const QString &fileName)
{
    QPdfDocument document;
    if (document.load(fileName) != QPdfDocument::Error::None || document.pageCount() < 1)
        return false;
    const QImage page = document.render(0, QSize(300, 424));
    int dark = 0;
    for (int y = 100; y < 300; ++y) {
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128 && qAlpha(page.pixel(x, y)) > 128;
    }
    return dark > 100;
}

} // namespace

class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void expandCodes_data();
    void expandCodes();
    void startEmptiesAndCloseRestores();
    void unwritableStoreIsReportedAndNothingStops();
    void printsToPdf_data();
    void printsToPdf();
    void printRequestAsksDialogOfThatPage();

private:
    std::unique_ptr<TForm1> openForm();
    // The print dialog is answered with a PDF printer writing to file, and counts in *asked.
    void printTo(const QString &file, int *asked);

    DemoServer m_server;
    QTemporaryDir m_output;
    Prompts m_answers;
};

void TestPrinting::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"print.html"_s, printPage());
    m_server.setPage(
            u"button.html"_s,
            "<!DOCTYPE html><title>按钮</title><button onclick=\"window.print()\">打印</button>");
}

void TestPrinting::init()
{
    m_answers = testsupport::headlessPrompts();
}

void TestPrinting::cleanup()
{
    QFile::remove(settingsFile());
}

std::unique_ptr<TForm1> TestPrinting::openForm()
{
    return testsupport::openForm(m_server.url(u"print.html"_s), u"练习卷甲"_s,
                                 testsupport::answeredBy(&m_answers));
}

void TestPrinting::printTo(const QString &file, int *asked)
{
    m_answers.print = [file, asked](QWidget *, QPrinter *printer) {
        ++*asked;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        return true;
    };
}

void TestPrinting::expandCodes_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<Band>("expected");

    const QString date = QLocale::system().toString(QDate(2026, 12, 15), QLocale::ShortFormat);
    QTest::newRow("standard header")
            << u"&w&b页码，&p/&P"_s << Band{u"题库首页"_s, {}, u"页码，2/3"_s};
    QTest::newRow("standard footer")
            << u"&u&b&d"_s << Band{u"http://127.0.0.1/quorvant/考试"_s, {}, date};
    QTest::newRow("three parts") << u"a&bb&bc"_s << Band{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("two parts") << u"a&bc"_s << Band{u"a"_s, {}, u"c"_s};
    QTest::newRow("empty right part") << u"a&b"_s << Band{u"a"_s, {}, {}};
    QTest::newRow("literal ampersand") << u"A&&B"_s << Band{u"A&B"_s, {}, {}};
    QTest::newRow("escaped b is no switch") << u"&&b"_s << Band{u"&b"_s, {}, {}};
    QTest::newRow("unknown codes stand") << u"&x&Q&1"_s << Band{u"&x&Q&1"_s, {}, {}};
    QTest::newRow("trailing ampersand") << u"页&"_s << Band{u"页&"_s, {}, {}};
    QTest::newRow("empty") << QString() << Band{};
    QTest::newRow("page number alone") << u"&b&p&b"_s << Band{{}, u"2"_s, {}};
}

void TestPrinting::expandCodes()
{
    QFETCH(QString, codes);
    QFETCH(Band, expected);

    // The password never reaches paper.
    const printing::PrintContext context{u"题库首页"_s,
                                         QUrl(u"http://user:secret@127.0.0.1/quorvant/考试"_s),
                                         QDate(2026, 12, 15)};
    const Band band = printing::expandCodes(codes, context, 2, 3);
    QCOMPARE(band.left, expected.left);
    QCOMPARE(band.center, expected.center);
    QCOMPARE(band.right, expected.right);
}

void TestPrinting::startEmptiesAndCloseRestores()
{
    QVERIFY(!QFile::exists(settingsFile()));
    auto form =
            std::make_unique<TForm1>(testsupport::profile(), testsupport::answeredBy(&m_answers),
                                     m_server.url(u"print.html"_s).toString());
    // The store did not exist: it is created, with both values empty.
    QCOMPARE(storedValue(u"header"_s), QString());
    QCOMPARE(storedValue(u"footer"_s), QString());

    form->show();
    QVERIFY(form->close());
    QCOMPARE(storedValue(u"header"_s), u"&w&b页码，&p/&P"_s);
    QCOMPARE(storedValue(u"footer"_s), u"&u&b&d"_s);

    // A user's own values do not survive a run.
    pagesetup::WritePageSetupValue(u"header"_s, u"我的页眉"_s);
    form = std::make_unique<TForm1>(testsupport::profile(), testsupport::answeredBy(&m_answers),
                                    m_server.url(u"print.html"_s).toString());
    QCOMPARE(storedValue(u"header"_s), QString());
    QVERIFY(form->close());
    QCOMPARE(storedValue(u"header"_s), u"&w&b页码，&p/&P"_s);
}

void TestPrinting::unwritableStoreIsReportedAndNothingStops()
{
    // As root file modes do not stop a write: a file where the settings folder should be does.
    const QString folder = QFileInfo(settingsFile()).path();
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);
    // How each error was shown, and whether the window was still there to be seen with it.
    QList<std::pair<Prompts::Wait, bool>> shown;
    std::unique_ptr<TForm1> form;
    m_answers.error = [&](QWidget *, const QString &, Prompts::Wait wait) {
        shown.append({wait, form && form->isVisible()});
    };

    form = openForm();
    QVERIFY(form);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.at(0).at(0).toString(), u"Failed to set data for 'header'"_s);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).first, Prompts::Wait::No);
    // The rest of the start still ran: the main page is open and the clock shows.
    QCOMPARE(form->mainPage()->objectName(), u"jasfirst"_s);

    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(reported.size(), 2);
    QCOMPARE(reported.at(1).at(0).toString(), u"Failed to set data for 'header'"_s);
    // The program ends with this window: the error is read before the window goes.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1), std::pair(Prompts::Wait::Yes, true));
    QFile::remove(folder);
}

void TestPrinting::printsToPdf_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("footer");

    QTest::newRow("empty, as while the program runs") << QString() << QString();
    QTest::newRow("standard values") << u"&w&b页码，&p/&P"_s << u"&u&b&d"_s;
    QTest::newRow("header only") << u"&w&b页码，&p/&P"_s << QString();
}

void TestPrinting::printsToPdf()
{
    QFETCH(QString, header);
    QFETCH(QString, footer);

    auto form = openForm();
    QVERIFY(form);
    // Set after the start, as a user would in the page setup while the program runs.
    pagesetup::WritePageSetupValue(u"header"_s, header);
    pagesetup::WritePageSetupValue(u"footer"_s, footer);
    const QString file =
            m_output.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".pdf"_s);
    int asked = 0;
    printTo(file, &asked);
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);

    form->printPage(form->mainPage());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pdfPageTexts(file).size() >= 3, 30000);
    QCOMPARE(asked, 1);
    QCOMPARE(reported.size(), 0);

    const QStringList pages = pdfPageTexts(file);
    const QString title = u"练习卷甲"_s;
    const QString address = form->mainBrowser()->url().toDisplayString();
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QVERIFY(firstPageHasContent(file));
    if (header.isEmpty() && footer.isEmpty()) {
        // The engine's own output, as it made it: text, not pictures of text.
        QVERIFY2(pages.first().contains(u"第 1 题"_s), qPrintable(pages.first()));
        QVERIFY(pages.last().contains(u"第 60 题"_s));
    }
    for (int i = 0; i < pages.size(); ++i) {
        const QString &text = pages.at(i);
        const QString pageNumber = u"页码，%1/%2"_s.arg(i + 1).arg(pages.size());
        QCOMPARE(text.contains(title), !header.isEmpty());
        QCOMPARE(text.contains(pageNumber), !header.isEmpty());
        QCOMPARE(text.contains(address), !footer.isEmpty());
        QCOMPARE(text.contains(date), !footer.isEmpty());
    }
}

void TestPrinting::printRequestAsksDialogOfThatPage()
{
    auto form = testsupport::openForm(m_server.url(u"button.html"_s), u"按钮"_s,
                                      testsupport::answeredBy(&m_answers));
    QVERIFY(form);
    // Another page in front: the page that asks to be printed is in the background.
    TWebBrowser *front = testsupport::openWindow(form.get(), u"print.html"_s);
    QVERIFY(front);
    QCOMPARE(form->activeBrowser(), front);
    QTRY_COMPARE_WITH_TIMEOUT(front->title(), u"练习卷甲"_s, 20000);

    const QString file = m_output.filePath(u"asked.pdf"_s);
    int asked = 0;
    printTo(file, &asked);
    testsupport::evaluate(form->mainBrowser(), u"document.querySelector('button').click()"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 30000);
    QCOMPARE(asked, 1);
    const QStringList pages = pdfPageTexts(file);
    QCOMPARE(pages.size(), 1);
    QVERIFY2(pages.first().contains(u"打印"_s), qPrintable(pages.first()));
    QVERIFY2(!pages.first().contains(u"第 1 题"_s), qPrintable(pages.first()));
}

CUILING_TEST_MAIN(TestPrinting)
#include "tst_printing.moc"
