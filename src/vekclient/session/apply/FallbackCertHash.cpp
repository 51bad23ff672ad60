/*
 * Keeps a server's stored certificate hash recoverable while a fallback run replaces it with
 * zeros. replace saves the user's hash in the object and in a per-server registry record under
 * HKEY_CURRENT_USER, then writes the zeros. restore puts the saved hash back and deletes the
 * record if this process still owns it. restoreAbandoned walks every record at start-up and puts
 * back those whose owning process has ended. Each record is stamped with the writer's process id
 * and creation time, and counts as complete only once its hash value is present.
 */
#include "session/apply/FallbackCertHash.h"

#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"

#include <QStringList>

#include <string>
#include <windows.h>

namespace {

const wchar_t kRecordsKey[] = L"Software\\Quillmoor\\VEK-TSC\\FallbackCertHash";
const wchar_t kHashValue[] = L"CertHash";
const wchar_t kExistedValue[] = L"Existed";
const wchar_t kProcessValue[] = L"Process";
const wchar_t kStartedValue[] = L"Started";
// Size of the read buffer for the stored hash; a longer CertHash value makes RegQueryValueExW fail
// with ERROR_MORE_DATA, so readRecord treats that record as incomplete.
constexpr DWORD kMaxHashBytes = 128;

// Owns one HKEY opened or created under HKEY_CURRENT_USER and closes it when it goes out of scope;
// copying is deleted so the handle is closed only once.
class Key {
public:
    Key() = default;
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool open(const std::wstring& path, REGSAM access) {
        return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &m_key) == ERROR_SUCCESS;
    }
    // RegCreateKeyExW also creates any missing parent keys, so the first record written creates
    // the records key itself.
    bool create(const std::wstring& path) {
        return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                               nullptr, &m_key, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Which process wrote a record: a process id alone may be reused once its process is gone.
struct Owner {
    DWORD process = 0;
    quint64 started = 0;
    bool operator==(const Owner& other) const { return process == other.process && started == other.started; }
};

// Packs the creation FILETIME into one 64-bit value, high word shifted left by 32; 0 when the
// process times cannot be read.
quint64 creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The identity stored in records by replace and compared by restore.
Owner thisProcess() { return {GetCurrentProcessId(), creationTime(GetCurrentProcess())}; }

bool runs(const Owner& owner) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, owner.process);
    if (!process)
        // A process this user may not look at still runs; one that is gone cannot be opened.
        return GetLastError() == ERROR_ACCESS_DENIED;
    // A zero-timeout wait returns WAIT_TIMEOUT only while the process has not exited; the
    // creation-time check makes a new process that reused the id count as gone.
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && creationTime(process) == owner.started;
    CloseHandle(process);
    return alive;
}

// A server name is one key name below the records key.
bool recordPath(const QString& server, std::wstring* path) {
    // An empty name would address the records key itself and a backslash a deeper subkey, so both
    // are refused and every record helper then does nothing for that server.
    if (server.isEmpty() || server.contains(QLatin1Char('\\')))
        return false;
    *path = std::wstring(kRecordsKey) + L"\\" + server.toStdWString();
    return true;
}

// One record: the user's hash, whether the server had a hash at all before the run, and the
// process that made the replacement.
struct Record {
    QByteArray hash;
    bool existed = false;
    Owner owner;
};

// Succeeds only when CertHash (binary, at most kMaxHashBytes) and Existed can both be read;
// Process and Started are read without checking, so a missing value leaves 0 in the owner.
bool readRecord(const QString& server, Record* record) {
    std::wstring path;
    Key key;
    if (!recordPath(server, &path) || !key.open(path, KEY_QUERY_VALUE))
        return false;
    BYTE buffer[kMaxHashBytes];
    DWORD size = sizeof buffer, type = 0;
    if (RegQueryValueExW(key.get(), kHashValue, nullptr, &type, buffer, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return false;
    record->hash = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<int>(size));
    DWORD existed = 0, process = 0;
    quint64 started = 0;
    size = sizeof existed;
    if (RegQueryValueExW(key.get(), kExistedValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&existed), &size) !=
        ERROR_SUCCESS)
        return false;
    size = sizeof process;
    RegQueryValueExW(key.get(), kProcessValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&process), &size);
    size = sizeof started;
    RegQueryValueExW(key.get(), kStartedValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&started), &size);
    record->existed = existed != 0;
    record->owner = {process, started};
    return true;
}

// Creates the key if needed and writes the values in order, stopping at the first failure; a
// partial write leaves a record without CertHash, which readRecord rejects and restoreAbandoned
// deletes.
bool writeRecord(const QString& server, const Record& record) {
    std::wstring path;
    Key key;
    if (!recordPath(server, &path) || !key.create(path))
        return false;
    const DWORD existed = record.existed ? 1 : 0;
    const DWORD process = record.owner.process;
    const quint64 started = record.owner.started;
    // The hash last: a record is complete only when it has one (readRecord).
    return RegSetValueExW(key.get(), kExistedValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&existed),
                          sizeof existed) == ERROR_SUCCESS &&
           RegSetValueExW(key.get(), kProcessValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&process),
                          sizeof process) == ERROR_SUCCESS &&
           RegSetValueExW(key.get(), kStartedValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&started),
                          sizeof started) == ERROR_SUCCESS &&
           RegSetValueExW(key.get(), kHashValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(record.hash.constData()),
                          static_cast<DWORD>(record.hash.size())) == ERROR_SUCCESS;
}

// Record keys never get subkeys, since recordPath forbids backslashes, so RegDeleteKeyW can delete
// them.
void removeRecord(const QString& server) {
    std::wstring path;
    if (recordPath(server, &path))
        RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

// With a prior hash the saved bytes go back; without one AppSettings receives an empty hash with
// the flag set, the case for a server that had no hash before the run.
void putBack(const QString& server, const QByteArray& hash, bool existed) {
    if (existed)
        AppSettings::setCertHash(server, hash, false);
    else
        AppSettings::setCertHash(server, QByteArray(), true);
}

} // namespace

void FallbackCertHash::replace(const QString& server)
{
    // Finishes any earlier replacement first, so each object has at most one pending server and
    // the earlier record is settled before a new one is taken.
    restore();
    Record record;
    // An existing record means the settings may already hold another run's zeros. Example: run A
    // replaces server S, then run B starts for S while A lives; B takes the user's hash from A's
    // record instead of A's zeros.
    if (readRecord(server, &record)) {
        qDebug() << LogSecurity << "Certificate hash of" << server << "taken from the record of an earlier fallback run";
    } else {
        bool exists = false;
        record.hash = AppSettings::certHash(server, &exists);
        record.existed = exists;
    }
    // Taking the record over: the earlier run's restore now finds another owner and leaves the
    // record in place.
    record.owner = thisProcess();
    m_savedCertHash = record.hash;
    m_certHashExisted = record.existed;
    m_server = server;
    // Pending is set even when the record cannot be written, so restore still puts the hash back
    // in this process.
    m_pending = true;
    // The record before the zeros: a process killed in between leaves the user's own hash.
    if (!writeRecord(server, record))
        qDebug() << LogSecurity << "Could not keep a record of the certificate hash of" << server;
    AppSettings::setCertHash(server, QByteArray(20, '\0'), false);
    qDebug() << LogSecurity << "Certificate hash of" << server << "replaced for the fallback connection; existed:"
             << m_certHashExisted;
}

void FallbackCertHash::restore()
{
    if (!m_pending)
        return;
    // Cleared before anything else, so a second call, including the destructor's, does nothing.
    m_pending = false;
    putBack(m_server, m_savedCertHash, m_certHashExisted);
    // Another fallback run of the same server may have taken the record over meanwhile: it is
    // that run's to remove.
    Record record;
    // Deletes only a record this process wrote; a record taken over by a later run of the same
    // server stays for that run.
    if (readRecord(m_server, &record) && record.owner == thisProcess())
        removeRecord(m_server);
    qDebug() << LogSecurity << "Certificate hash of" << m_server << "restored; existed:" << m_certHashExisted;
}

int FallbackCertHash::restoreAbandoned()
{
    Key records;
    // No records key means nothing was ever recorded, so 0 is returned.
    if (!records.open(kRecordsKey, KEY_ENUMERATE_SUB_KEYS))
        return 0;
    QStringList servers;
    // Names are collected before any deletion, since deleting subkeys while enumerating by index
    // would shift the indices and skip entries.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = sizeof name / sizeof name[0];
        const LONG rc = RegEnumKeyExW(records.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        // Any other error, such as a name longer than the buffer, skips that index and the loop
        // goes on.
        if (rc == ERROR_SUCCESS)
            servers << QString::fromWCharArray(name, static_cast<int>(length));
    }
    int restored = 0;
    for (const QString& server : servers) {
        Record record;
        if (!readRecord(server, &record)) {
            // Written no further than its first values: the zeros never followed.
            removeRecord(server);
            continue;
        }
        // A record whose process still runs belongs to that run and is left alone.
        if (runs(record.owner))
            continue;
        putBack(server, record.hash, record.existed);
        removeRecord(server);
        ++restored;
        qDebug() << LogSecurity << "Certificate hash of" << server << "restored after an ended fallback run; existed:"
                 << record.existed;
    }
    return restored;
}
