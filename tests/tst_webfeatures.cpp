// Web features a site built with today's tools relies on: which of them the engine gives the
// pages. Each row names the first Chromium that has the feature, and an engine must have exactly
// the ones up to its own version, so that a new gap, or a fix, shows up here.
#include "demoserver.h"
#include "engineversion.h"
#include "testsupport.h"
#include "twebbrowser.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using testsupport::evaluate;

// Loads one page into a real browser and evaluates a table of JavaScript expressions in it,
// comparing each answer with what the engine's Chromium version should give. initTestCase reads
// the version, serves the page and waits for it to load; Qt Test then calls feature once per row
// of feature_data. The rows share that one loaded page, so a check that changes the document has
// to put it back.
class TestWebFeatures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void feature_data();
    void feature();

private:
    DemoServer m_server;
    // Created without a parent and deleted in cleanupTestCase; it stays null if the set-up stops
    // earlier, which delete accepts.
    TWebBrowser *m_browser = nullptr;
    // Major version only, 0 until initTestCase has read it.
    int m_chromium = 0;
};

void TestWebFeatures::initTestCase()
{
    const QString version = browser::engineVersion();
    // Captures the digits between "Chromium " and the first dot: "Chromium 134.0.1" gives 134.
    const auto match = QRegularExpression(u"Chromium (\\d+)\\."_s).match(version);
    // Without a version m_chromium would stay 0 and every row would be expected to lack its
    // feature, so the run stops here.
    QVERIFY2(match.hasMatch(), qPrintable(version));
    m_chromium = match.captured(1).toInt();
    qInfo("%s", qPrintable(version));

    QFile page(QFINDTESTDATA("webfeatures/features.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    m_server.setPage(u"features.html"_s, page.readAll());
    QVERIFY(m_server.listen());

    m_browser = new TWebBrowser(testsupport::profile());
    m_browser->resize(800, 600);
    m_browser->show();
    // The spy has to exist before Navigate, or a signal sent early would be missed and the wait
    // would time out.
    QSignalSpy loaded(m_browser, &TWebBrowser::DownloadComplete);
    m_browser->Navigate(m_server.url(u"features.html"_s).toString());
    QVERIFY(loaded.wait(15000));
    // The title shows that the served page was loaded, and not some other document such as an
    // error page.
    QCOMPARE(m_browser->title(), u"网页功能"_s);
}

void TestWebFeatures::cleanupTestCase()
{
    delete m_browser;
}

void TestWebFeatures::feature_data()
{
    // The check runs in the page and uses the feature for real where it can; since: the first
    // Chromium (major version) that has it.
    QTest::addColumn<QString>("check");
    // The column names and types must match the QFETCH lines in feature.
    QTest::addColumn<int>("since");

    // Computed colours come back as text like "rgb(1, 2, 3)", spaces included, so the rows compare
    // the exact string. An unknown id makes getComputedStyle throw, which feature counts as
    // lacking.
    const auto colorOf = [](const QString &id) {
        return u"getComputedStyle(document.getElementById('%1')).color"_s.arg(id);
    };
    // CSS
    QTest::newRow("CSS nesting") << colorOf(u"nested"_s) + u" === 'rgb(1, 2, 3)'"_s << 112;
    QTest::newRow(":has()") << colorOf(u"has"_s) + u" === 'rgb(4, 5, 6)'"_s << 105;
    QTest::newRow("container queries") << colorOf(u"contained"_s) + u" === 'rgb(7, 8, 9)'"_s << 105;
    // CSS.supports only asks whether the parser accepts the declaration; an unknown property or
    // value gives false and doesn't throw.
    QTest::newRow("color-mix()") << u"CSS.supports('color', 'color-mix(in srgb, red 50%, blue)')"_s
                                 << 111;
    QTest::newRow("subgrid") << u"CSS.supports('grid-template-columns', 'subgrid')"_s << 117;
    QTest::newRow("text-wrap: balance") << u"CSS.supports('text-wrap', 'balance')"_s << 114;
    QTest::newRow("cascade layers") << colorOf(u"layered"_s) + u" === 'rgb(10, 11, 12)'"_s << 99;
    QTest::newRow("scroll-driven animations")
            << u"CSS.supports('animation-timeline', 'scroll()') && typeof ScrollTimeline === "
               u"'function'"_s
            << 115;
    // The parser drops at-rules it doesn't know, so the rule appears in cssRules only where it is
    // understood. Only the top level of the first style sheet is searched.
    QTest::newRow("@starting-style")
            << u"[...document.styleSheets[0].cssRules].some(r => r.constructor.name === "
               u"'CSSStartingStyleRule')"_s
            << 117;
    QTest::newRow("transition-behavior: allow-discrete")
            << u"CSS.supports('transition-behavior', 'allow-discrete')"_s << 117;
    QTest::newRow("@scope") << colorOf(u"scoped"_s) + u" === 'rgb(16, 17, 18)'"_s << 118;
    QTest::newRow("light-dark()") << u"CSS.supports('color', 'light-dark(red, blue)')"_s << 123;
    QTest::newRow("field-sizing") << u"CSS.supports('field-sizing', 'content')"_s << 123;
    // The top is measured from the viewport in exact pixels, so a change to the page's layout or
    // scroll position can break this row.
    QTest::newRow("anchor positioning")
            << u"document.getElementById('anchored').getBoundingClientRect().top === 537"_s << 125;
    QTest::newRow("cross-document view transitions")
            << u"typeof CSSViewTransitionRule === 'function'"_s << 126;
    QTest::newRow("interpolate-size")
            << u"CSS.supports('interpolate-size', 'allow-keywords')"_s << 129;
    QTest::newRow("text-box-trim") << u"CSS.supports('text-box-trim', 'trim-both')"_s << 133;
    QTest::newRow("customizable <select>") << u"CSS.supports('appearance', 'base-select')"_s << 135;
    // HTML and the DOM
    QTest::newRow("popover")
            << u"(() => { const p = document.getElementById('popover'); p.showPopover();"
               u" const open = p.matches(':popover-open'); p.hidePopover(); return open; })()"_s
            << 114;
    // showModal throws on an element outside the document, hence the append first; the remove
    // leaves the page as it was for later rows.
    QTest::newRow("<dialog>")
            << u"(() => { const d = document.createElement('dialog'); document.body.append(d);"
               u" d.showModal(); const open = d.open; d.close();"
               u" d.remove(); return open; })()"_s
            << 37;
    // The order starts as a, b; moving b before a makes b the previous sibling of a.
    QTest::newRow("Element.moveBefore")
            << u"(() => { const a = document.createElement('p'), b = document.createElement('p');"
               u" document.body.append(a, b); document.body.moveBefore(b, a);"
               u" const moved = a.previousElementSibling === b; a.remove(); b.remove();"
               u" return moved; })()"_s
            << 133;
    // Uses "in" because reading the accessor on the prototype itself would throw.
    QTest::newRow("invoker commands")
            << u"'commandForElement' in HTMLButtonElement.prototype"_s << 135;
    QTest::newRow("view transitions")
            << u"typeof document.startViewTransition === 'function'"_s << 111;
    // JavaScript
    QTest::newRow("Array.prototype.toSorted")
            << u"(() => { const a = [3, 1, 2]; const s = a.toSorted();"
               u" return s.join() === '1,2,3' && a.join() === '3,1,2'; })()"_s
            << 110;
    QTest::newRow("Array.prototype.findLast") << u"[1, 2, 3, 4].findLast(x => x % 2) === 3"_s << 97;
    QTest::newRow("Object.groupBy")
            << u"Object.groupBy([1, 2, 3], x => x % 2 ? 'odd' : 'even').odd.join() === '1,3'"_s
            << 117;
    QTest::newRow("Promise.withResolvers")
            << u"(() => { const r = Promise.withResolvers();"
               u" return r.promise instanceof Promise && typeof r.resolve === 'function'; })()"_s
            << 119;
    // Checks both that the map is a new object and that the nested array came along with its
    // value.
    QTest::newRow("structuredClone")
            << u"(() => { const m = new Map([[1, {a: [2]}]]); const c = structuredClone(m);"
               u" return c !== m && c.get(1).a[0] === 2; })()"_s
            << 98;
    QTest::newRow("Array.fromAsync") << u"typeof Array.fromAsync === 'function'"_s << 121;
    QTest::newRow("Set.prototype.union")
            << u"new Set([1, 2]).union(new Set([2, 3])).size === 3"_s << 122;
    QTest::newRow("iterator helpers")
            << u"[1, 2, 3].values().map(x => x * 2).toArray().join() === '2,4,6'"_s << 122;
    QTest::newRow("Promise.try") << u"Promise.try(() => 1) instanceof Promise"_s << 128;
    QTest::newRow("Intl.DurationFormat") << u"typeof Intl.DurationFormat === 'function'"_s << 129;
    QTest::newRow("Error.isError")
            << u"Error.isError(new TypeError()) && !Error.isError({})"_s << 134;
    // 1.5 is exact in half precision, so strict equality holds; a value such as 0.1 would come
    // back rounded.
    QTest::newRow("Float16Array") << u"new Float16Array([1.5])[0] === 1.5"_s << 135;
    // The four backslashes become two in the script and one in the string, so the expected result
    // is a backslash followed by ".b".
    QTest::newRow("RegExp.escape") << u"RegExp.escape('.b') === '\\\\.b'"_s << 136;
}

void TestWebFeatures::feature()
{
    QFETCH(QString, check);
    QFETCH(int, since);

    // The check is placed inside !!( ), so it must be a single expression. A missing object or
    // method throws and counts as false, but a syntax error would stop the whole script from
    // parsing, out of reach of the catch.
    const QVariant works = evaluate(
            m_browser,
            u"(() => { try { return !!(%1); } catch (e) { return false; } })()"_s.arg(check));
    // An invalid result would convert to false and pass for a missing feature on older engines.
    QVERIFY(works.isValid());
    // The match is required both ways: with since at 135, Chromium 134 must answer false and 135
    // must answer true.
    const bool expected = m_chromium >= since;
    QVERIFY2(works.toBool() == expected,
             qPrintable(u"Chromium %1 is expected %2 it, and %3 it"_s.arg(m_chromium)
                                .arg(expected ? u"to have"_s : u"to lack"_s,
                                     works.toBool() ? u"has"_s : u"lacks"_s)));
}

CUILING_TEST_MAIN(TestWebFeatures)
#include "tst_webfeatures.moc"
