#pragma once

#include "pages/pagesnapshot.h"

#include <QByteArray>
#include <QList>

#include <optional>

class QDataStream;
QDataStream &operator<<(QDataStream &out, const FieldAnswer &answer);
QDataStream &operator>>(QDataStream &in, FieldAnswer &answer);

// What is kept of the open pages so that they can come back after the program ended abnormally,
// and its bytes on disk: a magic number, the format's version and a checksum around the pages.
struct RecoveryRecord
{
    // In tab order.
    QList<PageSnapshot> pages;
    int activeIndex = 0;

    static constexpr quint32 Magic = 0x43524543; // "CREC"
    // 2: each page's field answers.
    static constexpr quint32 Version = 2;

    enum class Problem { None, Damaged, Newer };
    QByteArray toBytes() const;
    // Null, with the reason in *problem, when the bytes are no record this version can use.
    static std::optional<RecoveryRecord> fromBytes(const QByteArray &bytes,
                                                   Problem *problem = nullptr);

    friend bool operator==(const RecoveryRecord &, const RecoveryRecord &) = default;
};
