#pragma once

#include "fieldanswer.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

class QWebChannel;
class QWebEnginePage;

// The program's own script in a page and its frames, in a script world of its own (the page's
// scripts can neither see nor change it): it hands over every change of a field, and puts
// answers back into the fields as typing would. Only the top frame talks to the program; frames
// of the page's origin pass their fields up to it.
class PageAnswers : public QObject
{
    Q_OBJECT

public:
    // The script world, apart from the page's and from Qt's application world.
    static constexpr quint32 World = 24;
    // How long after a load fields that appear later still get their answers.
    static constexpr int PutWindowMs = 20000;

    explicit PageAnswers(QWebEnginePage *page);

    // The current document's answers, and those put() is still to put back (a crash meanwhile
    // must not lose them).
    FieldAnswers answers() const;
    // Puts these back into the page once it has loaded with their address.
    void put(const FieldAnswers &answers);

    // Called by the script through the channel.
    Q_INVOKABLE void note(const QString &json);
    Q_INVOKABLE void putDone(int count);

signals:
    void changed();
    // How many answers went back into the page, in all, since put().
    void putBack(int count);

private:
    void loaded(bool ok);

    QWebEnginePage *m_page;
    QWebChannel *m_channel;
    FieldAnswers m_answers;
    QString m_document;
    FieldAnswers m_toPut;
    // What put() was given, kept in answers() until the page had the time to take it.
    FieldAnswers m_carried;
    QDeadlineTimer m_putUntil;
    int m_putCount = 0;
};
