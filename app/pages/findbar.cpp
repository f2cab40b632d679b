/*
 * Runs the find bar of one page: keys, buttons and typing all end in find(), which passes the text
 * to the browser and gets the match position and count back through a callback. showResult() turns
 * those numbers into the label's text and the resultChanged signal. Each search takes a new number
 * from m_search, and an answer carrying an older number is dropped. The bar holds its browser
 * weakly, so it keeps working as a plain widget once the browser is gone.
 */
#include "pages/findbar.h"

#include "pages/browserpage.h"
#include "twebbrowser.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Enter and Shift+Enter in the field step through the matches.
class FieldKeys : public QObject
{
public:
    explicit FieldKeys(FindBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {}

protected:
    // Returning true keeps the key from the line edit. Enter with Ctrl or Alt, like all other
    // keys, goes on to the field.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // The Enter key of the number pad carries KeypadModifier; without this it would not count
        // as plain Enter.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ShiftModifier)
            m_bar->findPrevious();
        else if (modifiers == Qt::NoModifier)
            m_bar->findNext();
        else
            return false;
        return true;
    }

private:
    FindBar *m_bar;
};

QToolButton *barButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FindBar::FindBar(TWebBrowser *browser, QWidget *page)
    : QWidget(page)
    , m_browser(browser)
    , m_field(new QLineEdit(this))
    , m_previous(barButton(this, u"findPrevious"_s, u"上一个"_s))
    , m_next(barButton(this, u"findNext"_s, u"下一个"_s))
    , m_close(barButton(this, u"findClose"_s, u"关闭"_s))
    , m_result(new QLabel(this))
{
    setObjectName(u"findBar"_s);
    setAccessibleName(u"查找栏"_s);
    auto *label = new QLabel(u"查找："_s, this);
    label->setBuddy(m_field);
    m_field->setObjectName(u"findField"_s);
    m_field->setAccessibleName(u"查找"_s);
    m_field->setPlaceholderText(u"在页面中查找"_s);
    m_field->setClearButtonEnabled(true);
    // The filter is a child of the bar and is deleted with it.
    m_field->installEventFilter(new FieldKeys(this));
    m_close->setAccessibleName(u"关闭查找栏"_s);
    m_close->setToolTip(u"关闭查找栏（Esc）"_s);
    m_previous->setToolTip(u"上一个（Shift+F3）"_s);
    m_next->setToolTip(u"下一个（F3）"_s);
    m_result->setObjectName(u"findResult"_s);
    // Room for three-digit numbers, so the bar's layout does not shift as the result goes from one
    // digit to two or three.
    m_result->setMinimumWidth(m_result->fontMetrics().horizontalAdvance(u"第 888 个，共 888 个"_s));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(label);
    layout->addWidget(m_field);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_result);
    layout->addStretch();
    layout->addWidget(m_close);

    // The field's clear button comes through here too, with an empty text, which makes find() end
    // the search.
    connect(m_field, &QLineEdit::textChanged, this, [this] { find(false); });
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::closeBar);
}

bool FindBar::keyPressed(BrowserPage *activePage, const QKeyEvent *key, QWidget *focus)
{
    if (!activePage)
        return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    FindBar *bar = activePage->findBar();
    // The bar is null until the page first opens it. Ctrl+F works without one; F3 and Esc need it
    // visible.
    const bool open = bar && bar->isVisible();
    switch (key->key()) {
    case Qt::Key_F:
        if (modifiers != Qt::ControlModifier)
            return false;
        activePage->openFindBar();
        return true;
    case Qt::Key_F3:
        if (!open || (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier))
            return false;
        bar->find(modifiers == Qt::ShiftModifier);
        return true;
    case Qt::Key_Escape:
        // Only from inside the bar: in the page, Esc is the page's (or stops a load).
        if (!open || modifiers != Qt::NoModifier || !focus
            || (focus != bar && !bar->isAncestorOf(focus)))
            return false;
        bar->closeBar();
        return true;
    default:
        return false;
    }
}

void FindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    // Selected so that typing replaces the old text. Selecting does not emit textChanged, so the
    // search below has to be started by hand.
    m_field->selectAll();
    // Opened again over the same text: the page shows where it is.
    if (!m_field->text().isEmpty())
        find(false);
}

QString FindBar::resultText() const
{
    return m_result->text();
}

void FindBar::findNext()
{
    find(false);
}

void FindBar::findPrevious()
{
    find(true);
}

void FindBar::closeBar()
{
    // Makes any answer still on its way outdated, so it cannot fill the label again after it is
    // cleared. The text in the field stays for the next open().
    ++m_search;
    hide();
    m_result->clear();
    if (m_browser) {
        m_browser->findText(QString(), false);
        m_browser->setFocus(Qt::ShortcutFocusReason);
    }
}

void FindBar::find(bool backward)
{
    // Counted up before the early returns, so emptying the field also outdates the search before
    // it. If typing "ab" starts search 5 for "a" and 6 for "ab", a late answer to 5 is ignored.
    const int search = ++m_search;
    const QString text = m_field->text();
    if (!m_browser)
        return;
    if (text.isEmpty()) {
        m_browser->findText(QString(), false);
        // A count of -1 means no search at all and leaves the label empty, whereas 0 would say
        // that nothing matched.
        showResult(0, -1);
        return;
    }
    m_browser->findText(text, backward, [bar = QPointer(this), search](int active, int count) {
        if (bar && bar->m_search == search)
            bar->showResult(active, count);
    });
}

void FindBar::showResult(int active, int count)
{
    const QString text = count < 0 ? QString()
            : count == 0           ? u"无匹配"_s
                                   : u"第 %1 个，共 %2 个"_s.arg(active).arg(count);
    // An unchanged text is not announced again, neither to a screen reader nor by resultChanged.
    // For example, (3, 12) gives "第 3 个，共 12 个", and the same answer once more stops here.
    if (text == m_result->text())
        return;
    m_result->setText(text);
    // A screen reader hears the count as it changes.
    QAccessibleEvent event(m_result, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit resultChanged(text);
}
