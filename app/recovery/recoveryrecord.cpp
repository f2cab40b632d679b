/*
 * Turns a RecoveryRecord into bytes and back. toBytes() packs the pages into a payload and wraps
 * it with magic number, version and SHA-256 checksum; fromBytes() reads in the same order and
 * checks that wrapper before it parses a page. A record comes back whole or not at all.
 */
#include "recovery/recoveryrecord.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

namespace {

// Set on each stream here, so the encoding does not change with the Qt the program is built with.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

QByteArray checksum(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

// The field order must match operator>>, as the stream carries no names.
QDataStream &operator<<(QDataStream &out, const FieldAnswer &answer)
{
    return out << answer.address << answer.frame << answer.field << answer.kind << answer.value;
}

QDataStream &operator>>(QDataStream &in, FieldAnswer &answer)
{
    return in >> answer.address >> answer.frame >> answer.field >> answer.kind >> answer.value;
}

QByteArray RecoveryRecord::toBytes() const
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        out << qint32(activeIndex) << qint32(pages.size());
        for (const PageSnapshot &page : pages)
            out << page.mainPage << page.address << page.state << page.answers;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << Version << payload << checksum(payload);
    return bytes;
}

std::optional<RecoveryRecord> RecoveryRecord::fromBytes(const QByteArray &bytes, Problem *problem)
{
    Problem ignored;
    Problem &why = problem ? *problem : ignored;
    // Preset, so that each early return below reports Damaged unless it sets another reason.
    why = Problem::Damaged;

    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != Magic || version == 0)
        return std::nullopt;
    // Decided before the payload is read, as a newer format may lay it out differently.
    if (version > Version) {
        why = Problem::Newer;
        return std::nullopt;
    }
    QByteArray payload;
    QByteArray sum;
    in >> payload >> sum;
    if (in.status() != QDataStream::Ok || !in.atEnd() || sum != checksum(payload))
        return std::nullopt;

    QDataStream pageStream(payload);
    pageStream.setVersion(StreamVersion);
    RecoveryRecord record;
    qint32 active = 0;
    qint32 count = 0;
    pageStream >> active >> count;
    // With 3 pages the index may be 0 to 2; a record without pages is refused.
    if (pageStream.status() != QDataStream::Ok || count <= 0 || active < 0 || active >= count)
        return std::nullopt;
    int mainPages = 0;
    for (qint32 i = 0; i < count; ++i) {
        PageSnapshot page;
        pageStream >> page.mainPage >> page.address >> page.state;
        // Version 1 kept no answers of its own.
        if (version >= 2)
            pageStream >> page.answers;
        // A count larger than the payload holds ends here, at the first failed read.
        if (pageStream.status() != QDataStream::Ok)
            return std::nullopt;
        mainPages += page.mainPage ? 1 : 0;
        record.pages.append(page);
    }
    // No main page is fine: finish() may keep only crashed pages.
    if (!pageStream.atEnd() || mainPages > 1)
        return std::nullopt;
    record.activeIndex = active;
    why = Problem::None;
    return record;
}
