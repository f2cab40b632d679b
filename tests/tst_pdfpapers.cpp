// PDF papers: shown in their page by the engine's own viewer and printed through the program's
// print path; one the server marks as an attachment goes to the Save dialog instead.
#include "demoserver.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::page;

namespace {

const QString PaperTitle = u"期末试卷"_s;
const QString PaperText = u"CUILING PAPER QUESTION ONE"_s;

// A two-page paper with a title of its own, as Qt writes PDF.
QByteArray paper()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(PaperTitle);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(u"DejaVu Sans"_s);
    font.setPointSize(20);
    painter.setFont(font);
    painter.drawText(QPointF(400, 1000), PaperText);
    writer.newPage();
    painter.drawText(QPointF(400, 1000), u"CUILING PAPER QUESTION TWO"_s);
    painter.end();
    return buffer.data();
}

// The text of a PDF file as a reader sees it (Poppler's pdftotext).
QString pdfText(const QString &fileName)
{
    QProcess pdftotext;
    pdftotext.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, fileName, u"-"_s});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

} // namespace

class TestPdfPapers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedFromLink_data();
    void openedFromLink();
    void printsWithCtrlP();

private:
    TWebBrowser *openPaper();

    DemoServer m_server;
    QTemporaryDir m_output;
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    QStringList m_savesAsked;
};

void TestPdfPapers::initTestCase()
{
    const QByteArray pdf = paper();
    m_server.setReply(u"paper.pdf"_s, {pdf, "application/pdf"});
    m_server.setReply(u"attached.pdf"_s,
                      {pdf,
                       "application/pdf",
                       200,
                       {{"Content-Disposition", "attachment; filename=\"attached.pdf\""}}});
    m_server.setPage(
            u"main.html"_s,
            page(u"主页"_s,
                 u"<a id=\"paper\" href=\"paper.pdf\" target=\"_blank\">试卷</a>"
                 u"<a id=\"attached\" href=\"attached.pdf\" target=\"_blank\">下载</a>"_s));
    QVERIFY(m_server.listen());
}

void TestPdfPapers::init()
{
    m_savesAsked.clear();
    m_answers = testsupport::headlessPrompts();
    m_answers.saveAs = [this](QWidget *, const QString &suggested) {
        m_savesAsked.append(QFileInfo(suggested).fileName());
        return QString(); // cancelled
    };
    m_form = testsupport::openForm(m_server.url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
}

void TestPdfPapers::cleanup()
{
    m_form.reset();
}

void TestPdfPapers::openedFromLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("shownInPage");

    QTest::newRow("inline paper") << u"paper"_s << true;
    QTest::newRow("attachment") << u"attached"_s << false;
}

void TestPdfPapers::openedFromLink()
{
    QFETCH(QString, link);
    QFETCH(bool, shownInPage);

    evaluate(m_form->mainBrowser(), u"document.getElementById('%1').click()"_s.arg(link));
    if (shownInPage) {
        TWebBrowser *shown = testsupport::waitForNewPage(m_form.get(), 2);
        QVERIFY(shown);
        // The viewer names the page after the paper's own title: it has read the document.
        QTRY_COMPARE_WITH_TIMEOUT(shown->title(), PaperTitle, 30000);
        QCOMPARE(shown->url(), m_server.url(u"paper.pdf"_s));
        QVERIFY(m_savesAsked.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_savesAsked, QStringList{u"attached.pdf"_s}, 15000);
    }
}

void TestPdfPapers::printsWithCtrlP()
{
    evaluate(m_form->mainBrowser(), u"document.getElementById('paper').click()"_s);
    TWebBrowser *shown = testsupport::waitForNewPage(m_form.get(), 2);
    QVERIFY(shown);
    QTRY_COMPARE_WITH_TIMEOUT(shown->title(), PaperTitle, 30000);
    QVERIFY(testsupport::waitUntilDrawn(shown));

    const QString file = m_output.filePath(u"printed.pdf"_s);
    int asked = 0;
    m_answers.print = [&](QWidget *, QPrinter *printer) {
        ++asked;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        return true;
    };
    QTest::keyClick(shown->inputWidget(), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 30000);
    // The paper's own pages, not the viewer around them.
    QTRY_VERIFY_WITH_TIMEOUT(pdfText(file).contains(PaperText), 30000);
    QVERIFY(pdfText(file).contains(u"QUESTION TWO"_s));
}

CUILING_TEST_MAIN(TestPdfPapers)
#include "tst_pdfpapers.moc"
