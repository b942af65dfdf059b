/*
 * Keeps string pairs in an SQLite table, on disk when possible and otherwise in memory. Each
 * public read or write is a step handed to Database::run, which fetches a prepared statement,
 * binds the key, steps it and maps the result to SQLITE_OK or an error code. When a step reports
 * damage, run replaces the file with a fresh store and repeats the step, so steps must be
 * repeatable. Errors that remain are logged here and not passed on to the caller.
 */
#include "state/web_storage.h"

#include "state/state_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sqlite3.h>

#include <array>
#include <functional>

namespace orvik {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The low byte of an extended result code is its primary code: SQLITE_CORRUPT_INDEX is 779, and
// 779 & 0xff gives 11, SQLITE_CORRUPT.
bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString bytesToText(sqlite3_stmt* s, int column) {
    // The text is fetched before its length, because that call may convert the column to UTF-8 and
    // the byte count must describe the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, column));
}

// Leaves a statement idle after use so no read transaction stays open between calls.
struct ResetAfterUse {
    sqlite3_stmt* s;
    ~ResetAfterUse() {
        if (s)
            sqlite3_reset(s);
    }
};

void bindText(sqlite3_stmt* s, int position, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this function returns,
    // before the statement is stepped.
    sqlite3_bind_text(s, position, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

// Owns the connection and its four statements. An empty m_path marks the in-memory state, in which
// damage handling is switched off.
class WebStorage::Database {
public:
    explicit Database(QString folder) : m_folder(std::move(folder)) {
        if (!m_folder.isEmpty() && QDir().mkpath(m_folder)) {
            m_path = QDir(m_folder).filePath(QString::fromLatin1(kFileName));
            int rc = openFile();
            // Only damage justifies replacing the file, and only once. Another error, such as
            // SQLITE_CANTOPEN, leaves it in place and falls through to memory.
            if (rc != SQLITE_OK && isDamage(rc)) {
                moveAside();
                rc = openFile();
            }
            if (rc == SQLITE_OK)
                return;
            qCWarning(lcState).noquote() << "cannot open the settings store" << m_path << ":" << lastError()
                                         << "- settings are kept in memory for this run";
        } else {
            qCWarning(lcState).noquote() << "no data folder for the settings store (" << m_folder
                                         << ") - settings are kept in memory for this run";
        }
        m_path.clear();
        openMemory();
    }
    ~Database() { close(); }

    QString path() const { return m_path; }
    bool persistent() const { return !m_path.isEmpty(); }

    // Runs `step` against the current connection. Damage found on the way (another program
    // overwrote the file, a disk fault) moves the file aside once and retries on a fresh store.
    int run(const std::function<int()>& step) {
        int rc = step();
        if (isDamage(rc) && persistent()) {
            qCWarning(lcState).noquote() << "settings store" << m_path << "is damaged:" << lastError();
            // The connection must let go of the file and its journals before they are renamed.
            close();
            moveAside();
            if (openFile() != SQLITE_OK) {
                qCWarning(lcState).noquote() << "cannot reopen the settings store:" << lastError()
                                             << "- settings are kept in memory for this run";
                m_path.clear();
                openMemory();
            }
            // The repeated step has to ask for its statement again, since close() finalized the
            // earlier one, and must discard results from the first attempt. A second damage code
            // is returned as it is.
            rc = step();
        }
        return rc;
    }

    sqlite3_stmt* get() { return reset(m_get); }
    sqlite3_stmt* set() { return reset(m_set); }
    sqlite3_stmt* remove() { return reset(m_remove); }
    sqlite3_stmt* list() { return reset(m_list); }

    QString lastError() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_lastOpenError; }

private:
    // Gives null when the statement is not prepared, which the steps report as SQLITE_MISUSE.
    // Bindings are cleared separately because sqlite3_reset keeps them.
    static sqlite3_stmt* reset(const Statement& s) {
        if (!s)
            return nullptr;
        sqlite3_reset(s.get());
        sqlite3_clear_bindings(s.get());
        return s.get();
    }

    int openFile() {
        const QByteArray name = QFile::encodeName(m_path);
        int rc =
            sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        m_verdict.clear();
        // Opening alone does not read the content, so a file that is no database shows up only
        // when prepare runs the first statements.
        if (rc == SQLITE_OK)
            rc = prepare(true);
        if (rc != SQLITE_OK) {
            // The message is saved before close(), as it belongs to the connection. A verdict
            // takes precedence: the check that produced it ran without an SQLite error, so
            // lastError() would not explain the failure.
            m_lastOpenError = m_verdict.isEmpty() ? lastError() : m_verdict;
            close();
        }
        return rc;
    }

    void openMemory() {
        if (sqlite3_open(":memory:", &m_db) == SQLITE_OK)
            prepare(false);
    }

    int prepare(bool onDisk) {
        // Another process (orvikctl beside the window) may hold the write lock for a moment.
        sqlite3_busy_timeout(m_db, 5000);
        // Checked before the table is created, so that nothing is written into a file about to be
        // set aside.
        if (onDisk)
            if (int rc = checkIntegrity(); rc != SQLITE_OK)
                return rc;
        if (int rc =
                exec("CREATE TABLE IF NOT EXISTS items (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
            rc != SQLITE_OK)
            return rc;
        const std::array<std::pair<Statement*, const char*>, 4> statements{{
            {&m_get, "SELECT value FROM items WHERE key = ?1"},
            {&m_set, "INSERT OR REPLACE INTO items (key, value) VALUES (?1, ?2)"},
            {&m_remove, "DELETE FROM items WHERE key = ?1"},
            {&m_list, "SELECT key FROM items ORDER BY key"},
        }};
        for (const auto& [target, sql] : statements) {
            sqlite3_stmt* s = nullptr;
            int rc = sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
            // On failure SQLite sets s to null, which leaves this holder empty.
            target->reset(s);
            // A table of another shape under our name is as unusable as a damaged file.
            if (rc == SQLITE_ERROR)
                return SQLITE_NOTADB;
            if (rc != SQLITE_OK)
                return rc;
        }
        // Only once the file is known to be ours: switching the journal rewrites its header.
        // WAL with a full sync per commit: every setItem that returned survives a crash or power
        // loss, and readers never see a half-written value.
        if (onDisk) {
            if (int rc = exec("PRAGMA journal_mode=WAL"); rc != SQLITE_OK)
                return rc;
            if (int rc = exec("PRAGMA synchronous=FULL"); rc != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }

    // quick_check yields a single row "ok" for a sound file and otherwise rows describing the
    // problems, of which the first is kept. A file that is not a database fails in prepare or step
    // instead, and that code is passed on.
    int checkIntegrity() {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &raw, nullptr);
        Statement s(raw);
        if (rc != SQLITE_OK)
            return rc;
        rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) {
            const QString verdict = bytesToText(s.get(), 0);
            if (verdict != QLatin1String("ok")) {
                m_verdict = verdict;
                return SQLITE_CORRUPT;
            }
            return SQLITE_OK;
        }
        if (rc == SQLITE_DONE)
            m_verdict = QStringLiteral("integrity check gave no verdict");
        // No row at all is treated as corruption, so that the file takes the same move-aside path.
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    }

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is still unfinalized.
    // Calling this again, or after a failed open, does no harm.
    void close() {
        m_get.reset();
        m_set.reset();
        m_remove.reset();
        m_list.reset();
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

    // Keeps the unusable file (and its journal files, so it can still be examined together)
    // under a time-stamped name beside the new store.
    void moveAside() {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = m_path + QStringLiteral(".unreadable-") + stamp;
        // A second move within the same second finds the name taken and gets "-2" at its end, then
        // "-3".
        for (int n = 2; QFile::exists(target); ++n)
            target = m_path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
        const bool moved = QFile::rename(m_path, target);
        // Side files follow under the same new base name. One that cannot be renamed is deleted,
        // because SQLite would take a leftover journal as part of the new store of that name.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            const QString side = m_path + QLatin1String(suffix);
            if (QFile::exists(side) && !QFile::rename(side, target + QLatin1String(suffix)))
                QFile::remove(side);
        }
        if (moved)
            qCWarning(lcState).noquote()
                << "settings store" << m_path << "is not a usable database (" << m_lastOpenError
                << "); kept as" << target << "and starting afresh";
        else
            qCWarning(lcState).noquote() << "settings store" << m_path << "is not a usable database ("
                                         << m_lastOpenError << ") and could not be moved aside";
    }

    QString m_folder;
    QString m_path;
    // Reason for the last failed openFile(); still readable through lastError() once the
    // connection is closed.
    QString m_lastOpenError;
    // Finding of the integrity check for the current open attempt; empty when SQLite's own message
    // tells the reason.
    QString m_verdict;
    sqlite3* m_db = nullptr;
    Statement m_get, m_set, m_remove, m_list;
};

WebStorage::WebStorage(const QString& folder) : m_db(std::make_unique<Database>(folder)) {}

// Defined here, where Database is a complete type, as unique_ptr needs that to delete it.
WebStorage::~WebStorage() = default;

QString WebStorage::defaultFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty folder makes the constructor fall back to memory.
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QString::fromLatin1(kApplicationId));
}

QString WebStorage::filePath() const {
    return m_db->path();
}

bool WebStorage::isPersistent() const {
    return m_db->persistent();
}

std::optional<QString> WebStorage::getItem(const QString& key) const {
    std::optional<QString> out;
    const int rc = m_db->run([&] {
        // Clears what a first attempt may have read before the damage was noticed.
        out.reset();
        sqlite3_stmt* s = m_db->get();
        if (!s)
            return SQLITE_MISUSE;
        ResetAfterUse idle{s};
        bindText(s, 1, key);
        const int step = sqlite3_step(s);
        // Without a row the result stays empty, so an absent key differs from a stored empty
        // string.
        if (step == SQLITE_ROW)
            out = bytesToText(s, 0);
        return step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    });
    if (rc != SQLITE_OK)
        qCWarning(lcState).noquote() << "reading" << key << "failed:" << m_db->lastError();
    return out;
}

void WebStorage::setItem(const QString& key, const QString& value) {
    // One statement in autocommit mode is one transaction: committed whole or not at all.
    const int rc = m_db->run([&] {
        sqlite3_stmt* s = m_db->set();
        if (!s)
            return SQLITE_MISUSE;
        ResetAfterUse idle{s};
        bindText(s, 1, key);
        bindText(s, 2, value);
        const int step = sqlite3_step(s);
        return step == SQLITE_DONE ? SQLITE_OK : step;
    });
    if (rc != SQLITE_OK)
        qCWarning(lcState).noquote() << "writing" << key << "failed:" << m_db->lastError();
}

void WebStorage::removeItem(const QString& key) {
    const int rc = m_db->run([&] {
        sqlite3_stmt* s = m_db->remove();
        if (!s)
            return SQLITE_MISUSE;
        ResetAfterUse idle{s};
        bindText(s, 1, key);
        const int step = sqlite3_step(s);
        // Deleting a key that does not exist also ends in SQLITE_DONE and logs nothing.
        return step == SQLITE_DONE ? SQLITE_OK : step;
    });
    if (rc != SQLITE_OK)
        qCWarning(lcState).noquote() << "removing" << key << "failed:" << m_db->lastError();
}

QStringList WebStorage::keys() const {
    QStringList out;
    const int rc = m_db->run([&] {
        out.clear();
        sqlite3_stmt* s = m_db->list();
        if (!s)
            return SQLITE_MISUSE;
        ResetAfterUse idle{s};
        int step;
        // An error in the middle ends the loop; the keys read until then are still returned, with
        // a warning.
        while ((step = sqlite3_step(s)) == SQLITE_ROW)
            out << bytesToText(s, 0);
        return step == SQLITE_DONE ? SQLITE_OK : step;
    });
    if (rc != SQLITE_OK)
        qCWarning(lcState).noquote() << "listing keys failed:" << m_db->lastError();
    return out;
}

} // namespace orvik
