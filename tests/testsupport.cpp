/*
 * Backs the browser tests: sets up the test program, opens main windows on served pages, runs
 * scripts in them and sends mouse, key and input-method events. Waits are built on waitFor(),
 * which turns the event loop until a predicate holds; page checks go through evaluate(), which
 * runs a nested loop in tryEvaluate(). Helpers that report through fail() still return, with
 * false, null or an invalid value, so the caller has to stop by itself. Windows from openForm()
 * share the profile in s_profile, so finishApplication() must come after the last of them is gone.
 */
#include "testsupport.h"

#include "browserprofile.h"
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "prompts/errorreporter.h"
#include "startup/application.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace testsupport {

void useTemporaryHome(const QTemporaryDir &home)
{
    const QByteArray path = home.path().toLocal8Bit();
    qputenv("HOME", path);
    // An XDG variable inherited from the session would win over HOME, so these are redirected too.
    qputenv("XDG_CONFIG_HOME", QByteArray(path + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray(path + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray(path + "/cache"));
}

namespace {
// Owns the profile that profile() hands out as a plain pointer. Left to static destruction, it
// would outlive the application object in main().
std::unique_ptr<BrowserProfile> s_profile;
} // namespace

void prepareApplication()
{
    configureApplication();
    // Errors reported with no window open are heard (ErrorReporter::reported), not shown.
    ErrorReporter::instance()->setPrompt(headlessPrompts().error);
}

void finishApplication()
{
    // Pointers from profile() dangle from here on, and a later profile() call would make a fresh
    // one.
    s_profile.reset();
}

BrowserProfile *profile()
{
    if (!s_profile)
        s_profile = std::make_unique<BrowserProfile>();
    return s_profile.get();
}

Prompts headlessPrompts()
{
    // No to every question: false, nothing chosen, nothing to save.
    Prompts prompts;
    Prompts::forEach([&](auto member) {
        using Result = typename std::remove_reference_t<decltype(prompts.*member)>::result_type;
        // Result() is the empty value of whatever type the prompt returns: false for a bool, a
        // null string for a QString. It is valid for void too, so one lambda fits every signature.
        prompts.*member = [](auto &&...) {
            return Result();
        };
    });
    return prompts;
}

Prompts answeredBy(const Prompts *answers)
{
    Prompts prompts;
    Prompts::forEach([&](auto member) {
        // Captures the pointer and the member, not the function itself, so each call looks up the
        // current answer. Copying the functions would freeze them at the time the window was made.
        prompts.*member = [answers, member](auto &&...args) {
            return (answers->*member)(std::forward<decltype(args)>(args)...);
        };
    });
    return prompts;
}

void fail(const QString &message, const std::source_location &where)
{
    QTest::qFail(message.toUtf8().constData(), where.file_name(), int(where.line()));
}

// QTest::qWaitFor() spins the event loop with its whole time-out as the limit, and the engine,
// whose work reaches this thread as a stream of events, then takes seconds to load a page; short
// turns, as QTRY_* takes them, keep it as quick as in the program.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The predicate is tested before the deadline, so a condition that already holds succeeds even
    // with a time-out of 0, and one that came true in the last turn still counts. The wait can
    // overrun by a turn, or by however long the predicate itself takes.
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool waitFor(const QString &what, const std::function<bool()> &predicate, int timeoutMs,
             const std::source_location &where)
{
    if (waitFor(predicate, timeoutMs))
        return true;
    fail(u"Waited %1 ms for %2"_s.arg(timeoutMs).arg(what), where);
    return false;
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool serveWebPages(DemoServer &server, const std::source_location &where)
{
    const QString modules = QStringLiteral(CUILING_WEB_MODULES);
    if (!QFileInfo(modules).isDir()) {
        fail(u"%1 is missing: run scripts/install-deps.sh"_s.arg(modules), where);
        return false;
    }
    for (const QString &file :
         {u"survey-core/survey.core.min.js"_s, u"survey-core/survey-core.min.css"_s,
          u"survey-js-ui/survey-js-ui.min.js"_s, u"vue/dist/vue.global.prod.js"_s,
          u"quill/dist/quill.js"_s, u"quill/dist/quill.snow.css"_s,
          u"react/umd/react.production.min.js"_s, u"react-dom/umd/react-dom.production.min.js"_s}) {
        const QByteArray bytes = fileBytes(modules + u'/' + file);
        // fileBytes() returns an empty array for an unreadable file and an empty one alike, so
        // both count as missing.
        if (bytes.isEmpty()) {
            fail(u"%1/%2 is missing: run scripts/install-deps.sh"_s.arg(modules, file), where);
            return false;
        }
        const QByteArray type = file.endsWith(u".js"_s) ? "text/javascript; charset=utf-8"
                                                        : "text/css; charset=utf-8";
        // The braces fill Reply's first two fields, body and contentType, by position; the rest
        // keep their defaults, such as status 200. The file quill/dist/quill.js is answered at
        // /quorvant/lib/quill/dist/quill.js.
        server.setReply(u"lib/"_s + file, {bytes, type});
    }
    QDirIterator pages(QStringLiteral(CUILING_WEB_PAGES), {u"*.html"_s});
    while (pages.hasNext()) {
        const QFileInfo page(pages.next());
        server.setPage(page.fileName(), fileBytes(page.filePath()));
    }
    return true;
}

QByteArray webPage(const QString &name)
{
    return fileBytes(QStringLiteral(CUILING_WEB_PAGES) + u'/' + name);
}

QByteArray page(const QString &title, const QString &body)
{
    // Title and body go in as markup, unescaped: a caller that wants a literal < or & must escape
    // it.
    return (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title
            + u"</title></head><body>"_s + body + u"</body></html>"_s)
            .toUtf8();
}

std::unique_ptr<TForm1> openForm(const QUrl &start, const QString &title, Prompts prompts,
                                 Show show, const std::source_location &where)
{
    auto form = std::make_unique<TForm1>(profile(), std::move(prompts), start.toString());
    if (show == Show::Normal)
        form->showNormal();
    else
        form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        fail(u"The main window was not exposed within 5000 ms"_s, where);
        return nullptr;
    }
    TWebBrowser *browser = form->mainBrowser();
    // The title comes before the Busy() check, because an idle browser may just not have started
    // loading. The plain waitFor() is used so that the message can quote the title found after the
    // time-out.
    if (!waitFor([&] { return browser->title() == title; }, 20000)) {
        fail(u"After 20000 ms the main page's title is \"%1\", not \"%2\" (%3)"_s.arg(
                     browser->title(), title, start.toString()),
             where);
        return nullptr;
    }
    if (!waitFor(
                u"the main page to finish loading (%1)"_s.arg(start.toString()),
                [&] { return !browser->Busy(); }, 20000, where))
        return nullptr;
    return form;
}

std::optional<QVariant> tryEvaluate(TWebBrowser *browser, const QString &script, int timeoutMs)
{
    // Shared with the script's callback, which may run after the time-out, when tryEvaluate() has
    // already returned; its copy of the pointer keeps the state alive until then.
    struct State
    {
        std::optional<QVariant> result;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    browser->runJavaScript(script, [state](const QVariant &value) {
        state->result = value;
        state->loop.quit();
    });
    // A real event loop: QTest's waits nap between turns, which a script that talks to the
    // program many times over (window.open in a loop) would feel as seconds.
    QTimer::singleShot(timeoutMs, &state->loop, &QEventLoop::quit);
    // If the callback has already run, its quit() had no loop to stop, and exec() would then sit
    // until the timer fires.
    if (!state->result)
        state->loop.exec();
    return state->result;
}

QVariant evaluate(TWebBrowser *browser, const QString &script, int timeoutMs,
                  const std::source_location &where)
{
    if (std::optional<QVariant> result = tryEvaluate(browser, script, timeoutMs))
        return *result;
    fail(u"The page %1 did not answer within %2 ms the script: %3"_s.arg(
                 browser->url().toString(), QString::number(timeoutMs), script),
         where);
    return {};
}

bool waitUntilDrawn(TWebBrowser *browser, int timeoutMs, const std::source_location &where)
{
    // Frame callbacks run before their frame is painted, so the second one shows that a first
    // frame has gone by. The flag is cleared first, or a value left by an earlier call would end
    // the wait at once.
    evaluate(
            browser,
            u"window.drawnTwice = false;"
            u"requestAnimationFrame(() => requestAnimationFrame(() => { window.drawnTwice = true; }))"_s,
            timeoutMs, where);
    return waitFor(
            u"the page %1 to draw itself twice"_s.arg(browser->url().toString()),
            [&] { return evaluate(browser, u"window.drawnTwice"_s, timeoutMs, where).toBool(); },
            timeoutMs, where);
}

bool waitUntilTakesInput(TWebBrowser *browser, int timeoutMs, const std::source_location &where)
{
    evaluate(browser,
             u"window.tookInput = false;"
             u"document.addEventListener('mousedown', () => { window.tookInput = true; }, "
             u"{once: true})"_s,
             timeoutMs, where);
    return waitFor(
            u"the page %1 to see a click"_s.arg(browser->url().toString()),
            [&] {
                // A corner the tests' pages leave empty, clear of a scroll bar.
                QWidget *input = browser->inputWidget();
                // In an 800 by 600 widget bottomLeft() is (0, 599), so this clicks at (5, 594). It
                // clicks again on each turn until the flag is seen, so the page may receive
                // several clicks.
                click(input, Qt::LeftButton, input->rect().bottomLeft() + QPoint(5, -5));
                return evaluate(browser, u"window.tookInput"_s, timeoutMs, where).toBool();
            },
            timeoutMs, where);
}

bool waitUntilTakesKeys(TWebBrowser *browser, int timeoutMs)
{
    evaluate(browser,
             u"window.tookKey = false;"
             u"document.addEventListener('keydown', () => { window.tookKey = true; }, "
             u"{once: true})"_s);
    return waitFor(
            [&] {
                // Shift alone types nothing, so repeated presses leave a focused field's text as
                // it was.
                QTest::keyClick(browser->inputWidget(), Qt::Key_Shift);
                return evaluate(browser, u"window.tookKey"_s).toBool();
            },
            timeoutMs);
}

TWebBrowser *browserOf(TTabSheet *page)
{
    return page ? page->firstControl<TWebBrowser>() : nullptr;
}

TWebBrowser *waitForNewPage(TForm1 *form, int count, const std::source_location &where)
{
    const TPageControl *pages = form->pages()->pageControl();
    // count is the total expected, not the number of new pages: for 2, the browser returned is
    // that of page(1). Going past count does not satisfy the wait.
    if (!waitFor([&] { return pages->pageCount() == count; }, 15000)) {
        fail(u"Waited 15000 ms for page %1 to open; there are %2 pages"_s.arg(count).arg(
                     pages->pageCount()),
             where);
        return nullptr;
    }
    return browserOf(pages->page(count - 1));
}

TWebBrowser *openWindow(TForm1 *form, const QString &address, TWebBrowser *opener,
                        const std::source_location &where)
{
    // Counted before the script runs, since the new page may already open while evaluate() turns
    // the event loop.
    const int count = form->pages()->pageControl()->pageCount() + 1;
    // The address lands inside a single-quoted script string, so it must hold no single quote or
    // backslash.
    evaluate(opener ? opener : form->mainBrowser(), u"window.open('%1')"_s.arg(address), 15000,
             where);
    return waitForNewPage(form, count, where);
}

TWebBrowser *openLoadedWindow(TForm1 *form, const QString &address, const QString &title,
                              const std::source_location &where)
{
    TWebBrowser *browser = openWindow(form, address, form->activeBrowser(), where);
    if (!browser
        || !waitFor(
                u"the new page %1 to load with the title \"%2\""_s.arg(address, title),
                [&] { return browser->title() == title && !browser->Busy(); }, 15000, where))
        return nullptr;
    return browser;
}

QStringList pageNames(TForm1 *form)
{
    QStringList names;
    const auto *pages = form->findChild<TPageControl *>(u"PageControl1"_s);
    for (int i = 0; i < pages->pageCount(); ++i)
        names.append(pages->page(i)->objectName());
    return names;
}

namespace {
QWindow *windowOf(QWidget *widget, const QPoint &pos, QPoint *windowPos)
{
    // Window coordinates are needed because the event goes to the QWindow: position (5, 5) in a
    // widget placed at (10, 40) becomes (15, 45). The handle is null until the window has been
    // created natively, so show it first.
    QWidget *top = widget->window();
    *windowPos = widget->mapTo(top, pos);
    return top->windowHandle();
}
} // namespace

void click(QWidget *widget, Qt::MouseButton button, const QPoint &pos)
{
    QPoint at;
    QWindow *window = windowOf(widget, pos, &at);
    QTest::mouseClick(window, button, {}, at);
}

void doubleClick(QWidget *widget, Qt::MouseButton button, const QPoint &pos)
{
    QPoint at;
    QWindow *window = windowOf(widget, pos, &at);
    QTest::mouseDClick(window, button, {}, at);
}

void closePopups()
{
    // Popups stack, as a submenu does over its menu, so the loop closes the topmost until none is
    // left. One that refused to close would keep it going forever.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void compose(QWidget *widget, const QString &preedit)
{
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    // For a preedit of two characters the underline covers positions 0 to 2 and the cursor sits at
    // 2; its length of 1 makes it visible. Nothing is committed yet.
    QInputMethodEvent event(
            preedit,
            {{QInputMethodEvent::TextFormat, 0, int(preedit.size()), underlined},
             {QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
    QCoreApplication::sendEvent(widget, &event);
}

void commit(QWidget *widget, const QString &text)
{
    QInputMethodEvent event;
    // The event's preedit is empty, so the text being composed is replaced by the committed text.
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

void cancelComposition(QWidget *widget)
{
    QInputMethodEvent event;
    QCoreApplication::sendEvent(widget, &event);
}

AnswerWhenShown::AnswerWhenShown(const QString &what, std::function<bool(QWidget *)> answer,
                                 int timeoutMs)
    : m_timer(std::make_unique<QTimer>())
{
    // Polled: a dialog that was already showing before the call sends no Show event.
    m_timer->setInterval(20);
    // The lambda uses this without a context object; that holds because m_timer dies with the
    // answerer and takes the connection along.
    QObject::connect(m_timer.get(), &QTimer::timeout,
                     [this, what, answer = std::move(answer), timeoutMs,
                      deadline = QDeadlineTimer(timeoutMs)] {
                         QList<QPointer<QWidget>> widgets;
                         for (QWidget *widget : QApplication::topLevelWidgets())
                             widgets.append(widget);
                         // An answer may close and delete other widgets.
                         for (const QPointer<QWidget> &widget : std::as_const(widgets)) {
                             // A widget that stays visible is offered again on the next tick, so
                             // answer() may see it repeatedly, and each true adds to the count.
                             if (widget && widget->isVisible() && answer(widget))
                                 ++m_answered;
                         }
                         // Answering does not extend the deadline, so keep the answerer in a scope
                         // that ends soon after the waiting call. Returning from here could not
                         // free that call, hence the abort.
                         if (deadline.hasExpired()) {
                             qFatal("Waited %d ms for %s to show and be answered; %d answered, "
                                    "and the call still waits",
                                    timeoutMs, qPrintable(what), m_answered);
                         }
                     });
    m_timer->start();
}

// Defined here because the header only forward-declares QTimer, and unique_ptr needs the complete
// type to delete it.
AnswerWhenShown::~AnswerWhenShown() = default;

namespace {
QString state(bool button, bool entry)
{
    return u"button %1, entry %2"_s.arg(button ? u"on"_s : u"off"_s, entry ? u"on"_s : u"off"_s);
}
} // namespace

QString stateOf(TForm1 *form, Command command)
{
    const bool back = command == Command::Back;
    const auto *button = form->findChild<QToolButton *>(back ? u"btn_back"_s : u"btn_prov"_s);
    const auto *entry = form->findChild<QAction *>(back ? u"N2"_s : u"N3"_s);
    // This text can never equal what shown() returns, so a renamed button or entry fails the
    // comparison readably instead of crashing.
    if (!button || !entry)
        return u"missing"_s;
    return state(button->isEnabled(), entry->isEnabled());
}

QString shown(bool enabled)
{
    // Goes through the same state() as stateOf(), so the two compare exactly: true gives "button
    // on, entry on".
    return state(enabled, enabled);
}

} // namespace testsupport
