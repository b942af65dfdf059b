/*
 * Builds the 64-byte command frames for the mouse, and checks and decodes the reports that come
 * back. The command builders start from command(), which zero-fills the frame, and then overwrite
 * button slots, configuration bytes or a macro piece. The decoders first pass the report through
 * isReplyTo, so their reads at fixed positions stay inside the reply and belong to the right
 * command. Configuration runs in both directions over the table cfg::kFields, which keeps encoder
 * and decoder agreed on position, width and bias. No state is kept between calls.
 */
#include "protocol/frames.h"

#include <algorithm>
#include <cstdio>

namespace orvik::frame {

namespace {

// Slot n covers bytes 8 + 4n to 11 + 4n, so slot 9, the last of a write, ends at byte 47. The slot
// number is not checked here; callers must stay within 0 to 9.
void putSlot(Frame& f, std::size_t slot, const Slot& value) {
    std::copy(value.begin(), value.end(), f.begin() + kSlotsStart + kSlotSize * slot);
}

// The six parameter bytes fill 2 to 7 and end right before the first slot, so slots can be added
// without touching them.
Frame buttonMapBase() {
    return command(kButtonMapWrite, kButtonMapWriteParams);
}

std::uint8_t low(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t high(int v) {
    return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// The second size test guards the marker and code reads even when the length asked for is below 2.
// Longer reports pass, since only a minimum is required.
bool isReplyTo(std::uint8_t code, std::size_t length, std::span<const std::uint8_t> r) {
    return r.size() >= length && r.size() > kCode && r[kMarker] == kReplyMarker && r[kCode] == code;
}

// What the field's bytes can carry once biased; a value beyond it saturates instead of wrapping.
// DPI beyond the protocol's cap saturates at the cap.
int storable(const cfg::Field& f, long long value) {
    const int top = f.part == cfg::Part::Word ? kDpiMax : f.part == cfg::Part::Byte ? 0xFF : cfg::kNibbleMask;
    // The sum is made in long long, so a bias added to the largest int cannot overflow. A
    // report_rate of 3 becomes 4, a plain byte of 300 becomes 255, and a DPI of 60000 becomes
    // 50000.
    return static_cast<int>(std::clamp<long long>(value + f.bias, 0, top));
}

} // namespace

Frame command(std::uint8_t code, std::span<const std::uint8_t> params) {
    Frame f{};
    f[kMarker] = kCommandMarker;
    f[kCode] = code;
    // At most 62 parameter bytes fit after marker and code; further ones are dropped, and
    // positions not filled keep the zero from the initialiser.
    std::copy_n(params.begin(), std::min(params.size(), kSize - kParams), f.begin() + kParams);
    return f;
}

Bytes toCommandBuffer(const Frame& frame) {
    Bytes out;
    out.reserve(kSize + 1);
    out.push_back(0); // report id
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Frame versionQuery() {
    return command(kVersionQuery);
}
Frame buttonMapRead() {
    return command(kButtonMapRead, kButtonMapReadParams);
}
Frame configRead() {
    return command(kConfigRead, kConfigReadParams);
}
Frame batteryQuery() {
    return command(kBatteryQuery, kBatteryQueryParams);
}
Frame macroCommit() {
    return command(kMacroCommit, kMacroCommitParams);
}

Frame buttonMapWrite(const KeyList& keys) {
    Frame f = buttonMapBase();
    // Entries after the sixth are ignored. The second bound stops a shorter list from being read
    // past its end, and the slots it does not reach stay zero.
    for (std::size_t i = 0; i < kListSlots && i < keys.size(); ++i) {
        const auto& k = keys[i];
        putSlot(f, i, Slot{low(k.type()), low(k.code1()), low(k.code2()), low(k.code3())});
    }
    for (std::size_t i = 0; i < kFixedSlots.size(); ++i)
        putSlot(f, kListSlots + i, kFixedSlots[i]);
    return f;
}

Frame buttonMapReset() {
    Frame f = buttonMapBase();
    for (std::size_t i = 0; i < kResetSlots.size(); ++i)
        putSlot(f, i, kResetSlots[i]);
    return f;
}

std::array<std::uint8_t, cfg::kLength> encodeConfig(const MouseConfig& c) {
    // A whole frame serves as scratch space so that the table's absolute byte positions apply
    // unchanged; bytes 9 to 54 are cut out at the end.
    Frame f{};
    for (const auto& field : cfg::kFields) {
        // A field the record lacks is written as a zero byte, also for the biased levels.
        if (!field.written || !c.has(field.name))
            continue;
        const int v = storable(field, c.get(field.name));
        switch (field.part) {
        case cfg::Part::Byte:
            f[field.byte] = low(v);
            break;
        case cfg::Part::Word:
            // Low byte first: 800 is 0x0320 and goes out as 0x20, 0x03.
            f[field.byte] = low(v);
            f[field.byte + 1] = high(v);
            break;
        case cfg::Part::HighNibble:
            // Both nibble fields live in byte 54, so each case keeps the other's half. With
            // wakeup_flag and move_light_flag both 1 the byte ends as 0x11. storable has capped v
            // at 15, so nothing spills over.
            f[field.byte] = low((f[field.byte] & cfg::kNibbleMask) | (v << cfg::kNibbleShift));
            break;
        case cfg::Part::LowNibble:
            f[field.byte] = low((f[field.byte] & ~cfg::kNibbleMask) | v);
            break;
        }
    }
    std::array<std::uint8_t, cfg::kLength> out{};
    std::copy_n(f.begin() + cfg::kFirst, cfg::kLength, out.begin());
    return out;
}

Frame configWrite(const MouseConfig& config) {
    Frame f = command(kConfigWrite, kConfigWriteParams);
    const auto bytes = encodeConfig(config);
    // The seven parameter bytes end at byte 8, so the configuration starting at byte 9 follows
    // them without overlap.
    std::copy(bytes.begin(), bytes.end(), f.begin() + cfg::kFirst);
    return f;
}

std::uint8_t pieceChecksum(std::uint8_t length, std::uint16_t offset, std::span<const std::uint8_t> data) {
    // For length 2, offset 0x0138 and data 1, 2 the sum is 2 + 0x38 + 0x01 + 3 = 0x3E. A larger
    // sum keeps its low eight bits.
    unsigned sum = length + low(offset) + high(offset); // the reserved byte after the offset is 0
    for (auto b : data)
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Frame macroPiece(std::uint16_t offset, std::span<const std::uint8_t> data) {
    Frame f = command(kMacroPiece);
    // Data past 56 bytes is cut, which fills the frame exactly to byte 63. Length, copy and
    // checksum must all use this same n.
    const auto n = std::min(data.size(), piece::kMaxData);
    const auto length = static_cast<std::uint8_t>(n);
    f[piece::kLength] = length;
    f[piece::kOffsetLow] = low(offset);
    f[piece::kOffsetHigh] = high(offset);
    f[piece::kReserved] = 0;
    std::copy_n(data.begin(), n, f.begin() + piece::kData);
    f[piece::kChecksum] = pieceChecksum(length, offset, data.first(n));
    return f;
}

int clampDpi(int value) {
    return std::clamp(value, kDpiMin, kDpiMax);
}

MouseConfig defaultMouseConfig() {
    // These are record values, before any bias: report_rate 3 is written as 4 and dpi_index 2 as
    // 3. decodeConfig also hands out this record for a blank mouse.
    return MouseConfig(Json{{"light_mode", 0},
                            {"report_rate", 3},
                            {"dpi_count", 6},
                            {"dpi_flag", 6},
                            {"dpi_index", 2},
                            {"dpi1_value", 800},
                            {"dpi2_value", 1600},
                            {"dpi3_value", 2400},
                            {"dpi4_value", 3200},
                            {"dpi5_value", 5000},
                            {"dpi6_value", 12000},
                            {"scroll_flag", 0},
                            {"lod_value", 1},
                            {"sensor_flag", 53},
                            {"key_respond", 8},
                            {"sleep_light", 10},
                            {"highspeed_mode", 0},
                            {"wakeup_flag", 1},
                            {"move_light_flag", 1}});
}

bool isNotification(std::span<const std::uint8_t> r) {
    if (r.size() <= kCode)
        return false;
    if (r[kMarker] == kMatchMarker)
        return r[kCode] == note::kMatch;
    return r[kMarker] == kReplyMarker &&
           (r[kCode] == note::kStatus || r[kCode] == note::kBattery || r[kCode] == note::kMouseStatus);
}

bool answers(std::uint8_t code, std::span<const std::uint8_t> r) {
    switch (code) {
    case kVersionQuery:
        return isReplyTo(code, kVersionReplyLength, r);
    case kButtonMapRead:
        return isReplyTo(code, kButtonMapReplyLength, r);
    case kConfigRead:
        return isReplyTo(code, kConfigReplyLength, r);
    // The battery reply has the same marker and code as the battery notification, so it must be
    // matched here; the default branch would turn it down.
    case kBatteryQuery:
        return isReplyTo(code, kBatteryReplyLength, r);
    default:
        if (r.empty() || isNotification(r))
            return false;
        // For a configuration write, 0xAA 0x0F is accepted and 0xAA 0x0E refused. A report of one
        // byte, or one with a marker other than 0xAA that is not the match notification, also
        // counts as the acknowledgement.
        return r.size() <= kCode || r[kMarker] != kReplyMarker || r[kCode] == code;
    }
}

std::string decodeVersion(const Bytes& reply) {
    const bool ok = isReplyTo(kVersionQuery, kVersionReplyLength, reply);
    std::string out;
    for (std::size_t i = 0; i < kVersionDigitCount; ++i) {
        // A reply that failed the check is never indexed. Digits '1', '0', '7' give "1.0.7", and a
        // byte that is not a digit becomes 0 on its own without spoiling the others.
        const auto b = ok ? reply[kVersionDigits + i] : 0;
        if (i > 0)
            out += '.';
        out += (b >= '0' && b <= '9') ? static_cast<char>(b) : '0';
    }
    return out;
}

std::optional<KeyList> decodeButtonMap(const Bytes& reply) {
    if (!isReplyTo(kButtonMapRead, kButtonMapReplyLength, reply))
        return std::nullopt;
    KeyList keys;
    for (std::size_t i = 0; i < kReadSlots; ++i) {
        // Six slots take bytes 8 to 31, exactly the 32 bytes the length check has asked for.
        const std::size_t base = kSlotsStart + kSlotSize * i;
        const int slot = static_cast<int>(i);
        keys.push_back(KeyAssignment::make(slot, slot, "", "", reply[base], reply[base + 1], reply[base + 2],
                                           reply[base + 3]));
    }
    return keys;
}

std::optional<MouseConfig> decodeConfig(const Bytes& reply) {
    if (!isReplyTo(kConfigRead, kConfigReplyLength, reply))
        return std::nullopt;
    // The probe covers the first DPI word and the low byte of the second. A written configuration
    // cannot match, as its first DPI would have to be 0 or 65535, both outside 50 to 50000.
    bool allZero = true, allErased = true;
    for (std::size_t i = 0; i < cfg::kBlankProbeCount; ++i) {
        const auto b = reply[cfg::kBlankProbeFirst + i];
        allZero = allZero && b == cfg::kBlankZero;
        allErased = allErased && b == cfg::kBlankErased;
    }
    if (allZero || allErased)
        return defaultMouseConfig();

    Json j = Json::object();
    for (const auto& field : cfg::kFields) {
        const int b = reply[field.byte];
        int stored = b;
        switch (field.part) {
        case cfg::Part::Byte:
            break;
        case cfg::Part::Word:
            stored = b + 256 * reply[field.byte + 1];
            break;
        case cfg::Part::HighNibble:
            stored = (b >> cfg::kNibbleShift) & cfg::kNibbleMask;
            break;
        case cfg::Part::LowNibble:
            stored = b & cfg::kNibbleMask;
            break;
        }
        // Takes off what storable added, so a value that was not clamped comes back unchanged.
        const int v = stored - field.bias;
        switch (field.read) {
        case cfg::ReadRule::Plain:
        case cfg::ReadRule::Level:
            // A stored 0 in a Level field comes back as -1, while LevelAtLeastZero below raises it
            // to 0.
            j[std::string(field.name)] = v;
            break;
        case cfg::ReadRule::LevelAtLeastZero:
            j[std::string(field.name)] = v > 0 ? v : 0;
            break;
        case cfg::ReadRule::Dpi:
            // A DPI word outside the range moves to the nearer end, so a stored 0 reads as 50.
            j[std::string(field.name)] = clampDpi(v);
            break;
        }
    }
    return MouseConfig(std::move(j));
}

std::string hexLine(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    // Room for a space, two hex digits and the terminator. The bytes 0xAA, 0x03 give "aa 03", and
    // no bytes give an empty string.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace orvik::frame
