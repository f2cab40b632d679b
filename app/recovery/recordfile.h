#pragma once

#include "recovery/recoveryrecord.h"

#include <QString>

#include <optional>

// The recovery record on disk: one file in the program's data folder, only the user's, replaced
// as a whole.
namespace recordfile {

QString path();
// Where a record that cannot be used is set aside.
QString setAsidePath();
// The mark of a restore under way.
QString restoringPath();

struct Found
{
    bool found = false;
    std::optional<RecoveryRecord> record;
    // Why a record that was found cannot be used.
    RecoveryRecord::Problem problem = RecoveryRecord::Problem::None;
};
// A record is at most this big; a bigger file is no record.
constexpr qint64 MaxBytes = 64 * 1024 * 1024;
// Reads the record when it is a regular file of the user's, at most MaxBytes; anything else
// there is found and unusable (and never opened: a FIFO would hang the start).
Found read();

// Replaces the record with these bytes; false with the reason in *error when it cannot.
bool write(const QByteArray &bytes, QString *error);
// Removes the record, and the mark of a restore.
void remove();
// Marks that the pages of the record are being restored, until the restore is over: a start
// that finds the mark knows the last restore did not finish. Nothing here follows a link: a link
// in the recovery folder is removed or set aside, never written through.
void markRestoring(bool restoring);
// Also when a link is where the mark goes.
bool wasRestoring();
// Moves a record that cannot be used out of the way, or deletes it when it cannot be moved; true
// when it was kept at setAsidePath().
bool setAside();

} // namespace recordfile
