/*
 * Prints a browser page by having its engine make a PDF and then putting that PDF on the chosen
 * printer or into a file. A print request waits for the event loop, then the dialog runs, then the
 * engine gets a layout whose margins leave room for the header and footer. When the PDF arrives,
 * it is either written out unchanged or drawn page by page as images, with the bands painted into
 * the margins. The page hold and the printer are handed on to that last step, which outlives the
 * method that started it.
 */
#include "printing/pageprinter.h"

#include "pages/browserpages.h"
#include "printing/pagesetup.h"
#include "prompts/errorreporter.h"
#include "twebbrowser.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace printing {

namespace {

// Room a band needs in its margin, and where in the margin it stands.
constexpr qreal MinimumMarginMm = 10;
// A band stands from 5 to 13 mm from the paper's edge, so this leaves 5 mm between it and the
// page's content.
constexpr qreal BandMarginMm = 18;
constexpr qreal BandOffsetMm = 5;
constexpr qreal BandHeightMm = 8;
// Pages are drawn as images at the printer's resolution, but no finer: 300 dpi prints sharp
// text, and an A4 page at 1200 dpi would take over half a gigabyte.
constexpr int MaximumRenderDpi = 300;

QString tr(const char *text)
{
    return QCoreApplication::translate("printing", text);
}

void writeFile(const QString &fileName, const QByteArray &data)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Error(tr("无法写入文件“%1”：%2").arg(fileName, file.errorString()).toStdString());
}

void paintBand(QPainter &painter, const Band &band, const QRectF &rect)
{
    if (band.isEmpty())
        return;
    const int parts =
            int(!band.left.isEmpty()) + int(!band.center.isEmpty()) + int(!band.right.isEmpty());
    // Measured for the painter's device, so that text widths are in the same printer pixels as the
    // rectangle.
    const QFontMetricsF metrics(painter.font(), painter.device());
    // The non-empty parts share the width equally, and longer text is cut with an ellipsis. On a
    // 180 mm band, one part may take all of it, two parts 90 mm each.
    const qreal room = rect.width() / parts;
    auto draw = [&](const QString &text, Qt::Alignment alignment) {
        if (!text.isEmpty())
            painter.drawText(rect, alignment | Qt::AlignVCenter,
                             metrics.elidedText(text, Qt::ElideRight, room));
    };
    draw(band.left, Qt::AlignLeft);
    draw(band.center, Qt::AlignHCenter);
    draw(band.right, Qt::AlignRight);
}

} // namespace

// Replaces the codes and splits the text at each &b. With the title News, page 2 of 5, "&w&bPage
// &p/&P" gives News on the left and Page 2/5 on the right; a centre part needs a second &b.
Band expandCodes(const QString &codes, const PrintContext &context, int page, int pageCount)
{
    // Starts with one empty part, so last() is valid from the first character and empty codes give
    // three empty parts.
    QStringList parts(QString{});
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QChar c = codes.at(i);
        // An ampersand at the very end has no code after it and is printed as it is.
        if (c != u'&' || i + 1 == codes.size()) {
            parts.last() += c;
            continue;
        }
        const QChar code = codes.at(++i);
        switch (code.unicode()) {
        case u'w':
            parts.last() += context.title;
            break;
        case u'u':
            // Decoded, and never with a user name or password on paper.
            parts.last() += context.url.toDisplayString(QUrl::RemoveUserInfo);
            break;
        case u'd':
            parts.last() += QLocale::system().toString(context.date, QLocale::ShortFormat);
            break;
        case u'p':
            parts.last() += QString::number(page);
            break;
        case u'P':
            parts.last() += QString::number(pageCount);
            break;
        case u'&':
            parts.last() += u'&';
            break;
        case u'b':
            parts.append(QString());
            break;
        default:
            // An unknown code stays in the text together with its ampersand.
            parts.last() += c;
            parts.last() += code;
            break;
        }
    }
    Band band;
    band.left = parts.first();
    if (parts.size() >= 2)
        band.right = parts.last();
    // Everything between the first and the last part goes to the centre: A&bB&bC&bD gives A, BC
    // and D.
    if (parts.size() >= 3)
        band.center = parts.mid(1, parts.size() - 2).join(QString());
    return band;
}

// Only raises margins, it does not shrink them: with a header, a top margin of 12 mm becomes 18,
// while one of 25 mm stays. The engine and printPdf() must get the same layout, or the bands would
// not line up with the page's content.
QPageLayout engineLayout(const QPrinter &printer, bool header, bool footer)
{
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    QMarginsF margins = layout.margins();
    margins.setLeft(qMax(margins.left(), MinimumMarginMm));
    margins.setRight(qMax(margins.right(), MinimumMarginMm));
    margins.setTop(qMax(margins.top(), header ? BandMarginMm : MinimumMarginMm));
    margins.setBottom(qMax(margins.bottom(), footer ? BandMarginMm : MinimumMarginMm));
    // With the minimum at zero, setMargins() does not measure the new values against the printer's
    // own minimum and refuse them.
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(margins);
    return layout;
}

void printPdf(QPrinter *printer, const QByteArray &pdf, const QPageLayout &layout,
              const PrintContext &context, const QString &header, const QString &footer)
{
    if (pdf.isEmpty())
        throw Error(tr("打印失败：网页没有生成可打印的内容。").toStdString());

    // Without bands the engine's output is the document: a PDF file gets it as it is, in vector.
    if (header.isEmpty() && footer.isEmpty() && printer->outputFormat() == QPrinter::PdfFormat
        && !printer->outputFileName().isEmpty()) {
        writeFile(printer->outputFileName(), pdf);
        return;
    }

    // Declared before the document, so that the temporary file is removed only after the document
    // that was loaded from it is gone.
    QTemporaryFile source;
    // The document opens the file by name, so the flush is needed for it to see all the bytes.
    if (!source.open() || source.write(pdf) != pdf.size() || !source.flush())
        throw Error(
                tr("打印失败：无法暂存打印内容（%1）。").arg(source.errorString()).toStdString());
    QPdfDocument document;
    if (document.load(source.fileName()) != QPdfDocument::Error::None || document.pageCount() < 1)
        throw Error(tr("打印失败：网页生成的打印内容无法读取。").toStdString());

    // Moves the origin to the corner of the paper instead of the printable area; the rectangles
    // below are measured from the paper's edges. Set before the painter begins.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        throw Error(tr("打印失败：无法开始打印，请检查打印机。").toStdString());
    QFont font;
    // Latin text and digits from a Latin face, Chinese from a CJK one.
    font.setFamilies(
            {u"DejaVu Sans"_s, u"Segoe UI"_s, u"Noto Sans CJK SC"_s, u"Microsoft YaHei"_s});
    font.setPointSizeF(9);
    painter.setFont(font);

    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    // At 600 dpi this is about 23.6 pixels per millimetre.
    const qreal pixelsPerMm = printer->resolution() / 25.4;
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    const qreal left = margins.left() * pixelsPerMm;
    const qreal width = paper.width() - (margins.left() + margins.right()) * pixelsPerMm;
    const QRectF headerRect(left, BandOffsetMm * pixelsPerMm, width, BandHeightMm * pixelsPerMm);
    // Measured from the bottom edge: on A4, 297 mm high, the footer runs from 284 to 292 mm.
    const QRectF footerRect(left, paper.height() - (BandOffsetMm + BandHeightMm) * pixelsPerMm,
                            width, BandHeightMm * pixelsPerMm);
    const int dpi = qMin(printer->resolution(), MaximumRenderDpi);

    const int count = document.pageCount();
    for (int i = 0; i < count; ++i) {
        // begin() has already opened the first sheet; asking for a new one there too would print a
        // blank page.
        if (i > 0 && !printer->newPage()) {
            painter.end();
            throw Error(tr("打印失败：打印机不接受新的一页。").toStdString());
        }
        // The engine leaves the paper transparent; put it on white, as paper is.
        QImage page((document.pagePointSize(i) * dpi / 72.0).toSize(), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter(&page).drawImage(0, 0, document.render(i, page.size()));
        // The image covers the whole sheet, margins included, so it is stretched over the full
        // paper. An A4 page of 595 by 842 points at 300 dpi is 2479 by 3508 pixels, scaled up on a
        // finer printer.
        painter.drawImage(paper, page);
        // Painted after the image, which is opaque and would cover the bands. Page numbers count
        // from 1.
        paintBand(painter, expandCodes(header, context, i + 1, count), headerRect);
        paintBand(painter, expandCodes(footer, context, i + 1, count), footerRect);
    }
    if (!painter.end())
        throw Error(tr("打印失败：打印作业没有完成。").toStdString());
}

} // namespace printing

PagePrinter::PagePrinter(Dialog dialog, BrowserPages *pages, QObject *parent)
    : QObject(parent)
    , m_dialog(std::move(dialog))
{
    pages->watchPages(this, [this](BrowserPage *page) {
        connect(page->browser(), &TWebBrowser::PrintRequested, this,
                [this, page] { printLater(page); });
    });
}

void PagePrinter::printLater(BrowserPage *page)
{
    // Lets the browser's signal return before the dialog opens. The page may be destroyed in
    // between; the guarded pointer is then null and the request is dropped.
    QTimer::singleShot(0, this, [this, page = QPointer(page)] {
        if (page)
            print(PageHold(page));
    });
}

void PagePrinter::print(PageHold hold)
{
    if (!hold.browser())
        return;
    // Shared with the callback below, which needs the printer after this method has returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // Asked over the page, so the dialog goes when the page does.
    const bool accepted = m_dialog(hold.browser(), printer.get());
    // Looked at before the dialog's answer, so a page lost while the dialog was open is reported
    // even if the dialog was not accepted.
    switch (hold.loss()) {
    case BrowserPage::Loss::Closed:
        ErrorReporter::instance()->report(printing::tr("网页已关闭，没有打印任何内容。"));
        return;
    case BrowserPage::Loss::RendererEnded:
        ErrorReporter::instance()->report(printing::tr("网页已停止运行，没有打印任何内容。"));
        return;
    case BrowserPage::Loss::None:
        break;
    }
    if (!accepted)
        return;
    TWebBrowser *browser = hold.browser();
    // Read now: the values in force when the user prints are the ones that count.
    const QString header = pagesetup::readPageSetupValue(u"header"_s);
    const QString footer = pagesetup::readPageSetupValue(u"footer"_s);
    // An empty header or footer gets no band, so its margin needs only the smaller minimum.
    const QPageLayout layout =
            printing::engineLayout(*printer, !header.isEmpty(), !footer.isEmpty());
    // Taken before the engine starts, so that all sheets carry the same title, address and date.
    const printing::PrintContext context{browser->title(), browser->url(), QDate::currentDate()};
    // Held until the engine's answer: a page closed meanwhile still prints what it showed.
    auto held = std::make_shared<PageHold>(std::move(hold));
    // The hold has been moved into the shared one by now, so the browser is reached through the
    // pointer taken earlier.
    browser->printToPdf(layout,
                        [printer, layout, context, header, footer, held](const QByteArray &pdf) {
                            // printPdf() throws on failure, and print() may have returned long
                            // before, so the error has to be dealt with here inside the callback.
                            reportErrors([&] {
                                printing::printPdf(printer.get(), pdf, layout, context, header,
                                                   footer);
                            });
                        });
}
