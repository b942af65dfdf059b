/*
 * Builds and cuts the length-prefixed frames of a virtual device's socket, checks what a hello
 * contains, and prepares the folder the sockets live in. The encoders end in encodeFrame(); on the
 * receiving side FrameReader yields frames from appended bytes, and the payload of a hello frame
 * goes to decodeHello(). A hello or folder that is refused is explained through the optional error
 * text.
 */
#include "transport/virtual_wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "data/json_input.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvik::wire {

// The length counts the type byte but not itself: a payload of 3 bytes gives length 4 and 8 bytes
// on the wire, 04 00 00 00, the type, then the payload. The size limit is not checked here; a
// payload over kMaxFramePayload makes the reader fail.
QByteArray encodeFrame(std::uint8_t type, const QByteArray& payload) {
    QByteArray out;
    out.resize(5 + payload.size());
    qToLittleEndian<quint32>(quint32(payload.size() + 1), out.data());
    out[4] = char(type);
    std::copy(payload.begin(), payload.end(), out.begin() + 5);
    return out;
}

QByteArray encodeFrame(std::uint8_t type, const Bytes& payload) {
    return encodeFrame(type,
                       QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size())));
}

QByteArray encodeOutput(std::uint8_t reportId, const Bytes& data) {
    QByteArray payload;
    payload.reserve(qsizetype(data.size()) + 1);
    payload.append(char(reportId));
    payload.append(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    return encodeFrame(kOutput, payload);
}

// Optional members are left out when unset, so the reader can tell no collections from an empty
// list. The ids are written even when they are -1.
QByteArray encodeHello(const VirtualDeviceIdentity& identity) {
    nlohmann::json j = nlohmann::json::object();
    j["vendorId"] = identity.vendorId;
    j["productId"] = identity.productId;
    if (identity.productName)
        j["productName"] = identity.productName->toStdString();
    if (identity.collections) {
        auto list = nlohmann::json::array();
        for (const auto& c : *identity.collections)
            list.push_back({{"usagePage", c.usagePage}, {"usage", c.usage}});
        j["collections"] = std::move(list);
    }
    if (identity.openError)
        j["openError"] = identity.openError->toStdString();
    QByteArray payload;
    payload.append(char(kVersion));
    payload.append(QByteArray::fromStdString(j.dump()));
    return encodeFrame(kHello, payload);
}

std::optional<VirtualDeviceIdentity> decodeHello(const QByteArray& payload, QString* error) {
    auto fail = [error](QString why) -> std::optional<VirtualDeviceIdentity> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    if (payload.isEmpty() || std::uint8_t(payload[0]) != kVersion)
        return fail(QStringLiteral("unsupported hello version"));
    const JsonInput parsed = parseJsonInput(payload.mid(1));
    if (!parsed.ok())
        return fail(QStringLiteral("hello is not JSON: %1").arg(QString::fromStdString(parsed.error)));
    const Json& j = *parsed.value;
    if (!j.is_object())
        return fail(QStringLiteral("hello is not a JSON object"));

    // Ids and usages are 16-bit on every bus; -1 says "unknown" for the ids.
    const auto id16 = [](const Json& v, int min) { return intInRange(v, min, 0xFFFF); };
    VirtualDeviceIdentity id;
    // Each name is paired with the member it fills. An absent id keeps its default of -1.
    for (auto [name, field] : {std::pair{"vendorId", &id.vendorId}, std::pair{"productId", &id.productId}}) {
        auto it = j.find(name);
        if (it == j.end())
            continue;
        const auto v = id16(*it, -1);
        if (!v)
            return fail(QStringLiteral("%1 is not an id from -1 to 65535").arg(QLatin1String(name)));
        *field = *v;
    }
    for (auto [name, field] :
         {std::pair{"productName", &id.productName}, std::pair{"openError", &id.openError}}) {
        auto it = j.find(name);
        if (it == j.end())
            continue;
        if (!it->is_string())
            return fail(QStringLiteral("%1 is not a string").arg(QLatin1String(name)));
        *field = QString::fromStdString(it->get<std::string>());
    }
    if (auto it = j.find("collections"); it != j.end()) {
        if (!it->is_array())
            return fail(QStringLiteral("collections is not an array"));
        std::vector<HidCollection> list;
        for (const auto& c : *it) {
            // Earlier items were all pushed, so list.size() is the zero-based index of this one in
            // the error texts.
            if (!c.is_object())
                return fail(QStringLiteral("collection %1 is not an object").arg(list.size()));
            HidCollection collection;
            for (auto [name, field] :
                 {std::pair{"usagePage", &collection.usagePage}, std::pair{"usage", &collection.usage}}) {
                auto member = c.find(name);
                const auto v = member == c.end() ? std::nullopt : id16(*member, 0);
                if (!v)
                    return fail(QStringLiteral("collection %1: %2 is not a number from 0 to 65535")
                                    .arg(list.size())
                                    .arg(QLatin1String(name)));
                *field = *v;
            }
            list.push_back(collection);
        }
        // An empty array ends up as an empty list, not as nullopt, which stands for an absent
        // member.
        id.collections = std::move(list);
    }
    return id;
}

std::optional<Frame> FrameReader::next() {
    if (m_failed)
        return std::nullopt;
    const qsizetype avail = m_buffer.size() - m_pos;
    if (avail < 4)
        return std::nullopt;
    const auto len = qFromLittleEndian<quint32>(m_buffer.constData() + m_pos);
    // Checked before the body has arrived, so a bad length fails at once instead of filling the
    // buffer. Zero leaves no room for the type byte; the largest length accepted is 16385. The
    // failure is final, since the start of the next frame cannot be known.
    if (len < 1 || len > kMaxFramePayload + 1) {
        m_failed = true;
        return std::nullopt;
    }
    if (avail < qsizetype(4 + len))
        return std::nullopt;
    Frame f;
    f.type = std::uint8_t(m_buffer[m_pos + 4]);
    f.payload = m_buffer.mid(m_pos + 5, qsizetype(len) - 1);
    m_pos += 4 + qsizetype(len);
    // Consumed bytes are cleared when nothing is left, otherwise cut off once more than 64 KiB
    // have been used, so small frames do not each shift the buffer.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 64 * 1024) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    return f;
}

// For user id 1000 without XDG_RUNTIME_DIR this gives /tmp/driver-orvik-1000/devices.
// ensurePrivateDir() looks for that same /tmp prefix, so the two have to change together.
QString defaultDeviceDir() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("driver-orvik/devices"));
    return QStringLiteral("/tmp/driver-orvik-%1/devices").arg(::getuid());
}

bool ensurePrivateDir(const QString& dir, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(dir, why);
        return false;
    };
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create folder"));
    // Without XDG_RUNTIME_DIR the parent sits in /tmp: it must be ours and private too.
    QStringList paths{dir};
    const QString parent = QFileInfo(dir).absolutePath();
    // The parent goes first, so it is checked before the folder inside it.
    if (parent.startsWith(QStringLiteral("/tmp/driver-orvik-")))
        paths.prepend(parent);
    for (const QString& path : paths) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        // lstat() does not follow links, so a symbolic link in place of the folder is refused.
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail(QStringLiteral("not a folder"));
        if (st.st_uid != ::getuid())
            return fail(QStringLiteral("belongs to another user"));
        // A folder at 0755 is narrowed to 0700; one already at 0700 is left alone.
        if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
            return fail(QStringLiteral("cannot make it private"));
    }
    return true;
}

} // namespace orvik::wire
