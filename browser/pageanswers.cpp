#include "pageanswers.h"

#include <QFile>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// In the page's own world: what the page's scripts set into its fields.
QWebEngineScript pageWritesScript()
{
    QWebEngineScript script;
    script.setName(u"cuiling-page-writes"_s);
    script.setSourceCode(resourceText(u":/browser/pagewrites.js"_s));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    return script;
}

QWebEngineScript captureScript()
{
    QWebEngineScript script;
    script.setName(u"cuiling-answers"_s);
    // Qt's channel client first: the program's script talks to the program through it.
    script.setSourceCode(resourceText(u":/qtwebchannel/qwebchannel.js"_s)
                         + resourceText(u":/browser/pageanswers.js"_s));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(PageAnswers::World);
    script.setRunsOnSubFrames(true);
    return script;
}

QUrl withoutFragment(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

} // namespace

PageAnswers::PageAnswers(QWebEnginePage *page)
    : QObject(page)
    , m_page(page)
    , m_channel(new QWebChannel(this))
{
    // Off only for the bench's measure of what the capture costs while typing; answers then
    // come back only as far as the engine's own history keeps them.
    if (qEnvironmentVariableIntValue("CUILING_NO_ANSWER_CAPTURE") == 1)
        return;
    m_channel->registerObject(u"answers"_s, this);
    m_page->setWebChannel(m_channel, World);
    m_page->scripts().insert(captureScript());
    m_page->scripts().insert(pageWritesScript());
    connect(m_page, &QWebEnginePage::loadFinished, this, &PageAnswers::loaded);
    // history.pushState: the answers go with the document to its new address.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] {
        if (!m_answers.isEmpty())
            m_page->runJavaScript(u"window.__cuilingAnswers && __cuilingAnswers.renote()"_s, World);
    });
}

void PageAnswers::note(const QString &json)
{
    const QJsonObject entry = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString document = entry.value(u"document"_s).toString();
    const QUrl address = withoutFragment(QUrl(entry.value(u"address"_s).toString()));
    if (document.isEmpty() || !address.isValid())
        return;
    // A new document: what was typed in the last one is in the engine's history, not here.
    if (document != m_document) {
        m_answers.clear();
        m_document = document;
    }
    bool moved = false;
    for (FieldAnswer &answer : m_answers) {
        moved |= answer.address != address;
        answer.address = address;
    }
    const QString field = entry.value(u"field"_s).toString();
    if (field.isEmpty()) {
        if (moved)
            emit changed();
        return;
    }
    FieldAnswer answer{address, entry.value(u"frame"_s).toString(), field,
                       entry.value(u"kind"_s).toString(), entry.value(u"value"_s).toString()};
    for (FieldAnswer &known : m_answers) {
        if (known.frame == answer.frame && known.field == answer.field) {
            if (known == answer)
                return;
            known = answer;
            emit changed();
            return;
        }
    }
    m_answers.append(answer);
    emit changed();
}

FieldAnswers PageAnswers::answers() const
{
    if (m_carried.isEmpty() || m_putUntil.hasExpired())
        return m_answers;
    FieldAnswers all = m_answers;
    for (const FieldAnswer &carried : m_carried) {
        const bool seen = std::any_of(all.cbegin(), all.cend(), [&](const FieldAnswer &known) {
            return known.frame == carried.frame && known.field == carried.field;
        });
        if (!seen)
            all.append(carried);
    }
    return all;
}

void PageAnswers::put(const FieldAnswers &answers)
{
    m_toPut = answers;
    m_carried = answers;
    m_putCount = 0;
    // A page that never loads its address does not get them later, in another page.
    m_putUntil = QDeadlineTimer(PutWindowMs * 3);
}

void PageAnswers::loaded(bool ok)
{
    if (!ok || m_toPut.isEmpty())
        return;
    if (m_putUntil.hasExpired()) {
        m_toPut.clear();
        m_carried.clear();
        return;
    }
    const QUrl address = withoutFragment(m_page->url());
    QJsonArray list;
    for (const FieldAnswer &answer : std::as_const(m_toPut)) {
        if (answer.address != address)
            continue;
        list.append(QJsonObject{{u"frame"_s, answer.frame},
                                {u"field"_s, answer.field},
                                {u"kind"_s, answer.kind},
                                {u"value"_s, answer.value}});
    }
    if (list.isEmpty())
        return;
    m_toPut.clear();
    // From now on the page has its put window to take them, and then they are its own.
    m_putUntil = QDeadlineTimer(PutWindowMs + 5000);
    const QString json = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    // The argument as a JSON string literal: the page's text never becomes script.
    const QString literal =
            QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(u"window.__cuilingAnswers && __cuilingAnswers.put(%1[0], %2)"_s.arg(
                                  literal, QString::number(PutWindowMs)),
                          World);
}

void PageAnswers::putDone(int count)
{
    if (count <= 0)
        return;
    m_putCount += count;
    emit putBack(m_putCount);
}
