#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// One field's answer as the program's own script in the page saw it: plain data, no engine type.
struct FieldAnswer
{
    // The page's address (without its fragment) when the field last changed.
    QUrl address;
    // Which frame: the indices of the frames from the page down, "" for the page itself.
    QString frame;
    // Which field in that frame: its form, then its id, or its name, or its place among its kind.
    QString field;
    // text, checkbox, radio, select, editable.
    QString kind;
    // Text; "true"/"false" for a check box; the chosen value of a radio group; a select's value
    // (a JSON list for a multiple one); an editable region's markup.
    QString value;

    friend bool operator==(const FieldAnswer &, const FieldAnswer &) = default;
};

using FieldAnswers = QList<FieldAnswer>;
