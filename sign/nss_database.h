#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace chopmark::sign {

// An NSS certificate database of its own for one signing: a new folder that
// only its owner may enter, with an empty database password, removed with
// everything in it when the object goes (on every path out of the signing,
// and when the program is stopped by a signal: stop_cleanup.h).
// The user's own NSS databases are never read or changed.
class TemporaryNssDatabase {
public:
    TemporaryNssDatabase();
    ~TemporaryNssDatabase();
    TemporaryNssDatabase(const TemporaryNssDatabase&) = delete;
    TemporaryNssDatabase& operator=(const TemporaryNssDatabase&) = delete;

    // Empty when the database is ready, otherwise why not (Chinese).
    [[nodiscard]] QString error() const { return error_; }
    [[nodiscard]] QString folder() const { return dir_.path(); }
    // The folder as NSS names a database (Poppler::setNSSDir).
    [[nodiscard]] QString nssName() const { return QStringLiteral("sql:") + dir_.path(); }

    // Puts the key and certificates of a PKCS#12 file into the database.
    // The password goes to pk12util through a pipe, never on a command line
    // or into a file. Empty on success, otherwise one Chinese line: a wrong
    // password, a file that is not PKCS#12, a file that cannot be read.
    [[nodiscard]] QString importPkcs12(const QString& file, const QByteArray& password);

private:
    QTemporaryDir dir_;
    QString error_;
};

} // namespace chopmark::sign
