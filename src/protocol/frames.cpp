#include "protocol/frames.h"

#include <algorithm>
#include <cstdio>

namespace orvik::frame {

namespace {

// Missing bytes of a short reply read as 0.
std::uint8_t at(const Bytes& reply, std::size_t i) { return i < reply.size() ? reply[i] : 0; }

void putSlot(Frame& f, std::size_t slot, const Slot& value) {
    std::copy(value.begin(), value.end(), f.begin() + kSlotsStart + kSlotSize * slot);
}

Frame buttonMapBase() { return command(kButtonMapWrite, kButtonMapWriteParams); }

std::uint8_t low(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t high(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

// A field the record lacks is written as a zero byte, also for the biased levels.
int biased(const MouseConfig& config, std::string_view field) {
    return config.has(field) ? config.get(field) + cfg::kLevelBias : 0;
}

} // namespace

Frame command(std::uint8_t code, std::span<const std::uint8_t> params) {
    Frame f{};
    f[kMarker] = kCommandMarker;
    f[kCode] = code;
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

Frame versionQuery() { return command(kVersionQuery); }
Frame buttonMapRead() { return command(kButtonMapRead, kButtonMapReadParams); }
Frame configRead() { return command(kConfigRead, kConfigReadParams); }
Frame batteryQuery() { return command(kBatteryQuery, kBatteryQueryParams); }
Frame macroCommit() { return command(kMacroCommit, kMacroCommitParams); }

Frame buttonMapWrite(const KeyList& keys) {
    Frame f = buttonMapBase();
    for (std::size_t i = 0; i < kListSlots && i < keys.size(); ++i) {
        const auto& k = keys[i];
        putSlot(f, i, Slot{low(k.type()), low(k.code1()), low(k.code2()), low(k.code3())});
    }
    for (std::size_t i = 0; i < kFixedSlots.size(); ++i) putSlot(f, kListSlots + i, kFixedSlots[i]);
    return f;
}

Frame buttonMapReset() {
    Frame f = buttonMapBase();
    for (std::size_t i = 0; i < kResetSlots.size(); ++i) putSlot(f, i, kResetSlots[i]);
    return f;
}

std::array<std::uint8_t, cfg::kLength> encodeConfig(const MouseConfig& c) {
    Frame f{};
    f[cfg::kLightMode] = low(c.get("light_mode"));
    f[cfg::kReportRate] = low(biased(c, "report_rate"));
    f[cfg::kDpiCount] = low(c.get("dpi_count"));
    f[cfg::kDpiIndex] = low(biased(c, "dpi_index"));
    for (int level = 1; level <= cfg::kDpiLevels; ++level) {
        const int v = c.get(c.dpiField(level));
        const std::size_t pos = cfg::kDpiValues + 2 * static_cast<std::size_t>(level - 1);
        f[pos] = low(v);
        f[pos + 1] = high(v);
    }
    f[cfg::kScrollFlag] = low(c.get("scroll_flag"));
    f[cfg::kLodValue] = low(c.get("lod_value"));
    f[cfg::kSensorFlag] = low(c.get("sensor_flag"));
    f[cfg::kKeyRespond] = low(c.get("key_respond"));
    f[cfg::kSleepLight] = low(c.get("sleep_light"));
    f[cfg::kHighspeedMode] = low(c.get("highspeed_mode"));
    f[cfg::kWakeMove] = low((c.get("wakeup_flag") << cfg::kNibbleShift) + c.get("move_light_flag"));
    std::array<std::uint8_t, cfg::kLength> out{};
    std::copy_n(f.begin() + cfg::kFirst, cfg::kLength, out.begin());
    return out;
}

Frame configWrite(const MouseConfig& config) {
    Frame f = command(kConfigWrite, kConfigWriteParams);
    const auto bytes = encodeConfig(config);
    std::copy(bytes.begin(), bytes.end(), f.begin() + cfg::kFirst);
    return f;
}

std::uint8_t pieceChecksum(std::uint8_t length, std::uint16_t offset, std::span<const std::uint8_t> data) {
    unsigned sum = length + low(offset) + high(offset); // the reserved byte after the offset is 0
    for (auto b : data) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Frame macroPiece(std::uint16_t offset, std::span<const std::uint8_t> data) {
    Frame f = command(kMacroPiece);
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

int clampDpi(int value) { return std::clamp(value, kDpiMin, kDpiMax); }

MouseConfig defaultMouseConfig() {
    return MouseConfig(Json{{"light_mode", 0},     {"report_rate", 3},   {"dpi_count", 6},      {"dpi_flag", 6},
                            {"dpi_index", 2},      {"dpi1_value", 800},  {"dpi2_value", 1600},  {"dpi3_value", 2400},
                            {"dpi4_value", 3200},  {"dpi5_value", 5000}, {"dpi6_value", 12000}, {"scroll_flag", 0},
                            {"lod_value", 1},      {"sensor_flag", 53},  {"key_respond", 8},    {"sleep_light", 10},
                            {"highspeed_mode", 0}, {"wakeup_flag", 1},   {"move_light_flag", 1}});
}

std::string decodeVersion(const Bytes& reply) {
    std::string out;
    for (std::size_t i = 0; i < kVersionDigitCount; ++i) {
        const auto b = at(reply, kVersionDigits + i);
        if (i > 0) out += '.';
        out += (b >= '0' && b <= '9') ? static_cast<char>(b) : '0';
    }
    return out;
}

std::optional<KeyList> decodeButtonMap(const Bytes& reply) {
    if (at(reply, kMarker) != kReplyMarker || at(reply, kCode) != kButtonMapRead) return std::nullopt;
    KeyList keys;
    for (std::size_t i = 0; i < kReadSlots; ++i) {
        const std::size_t base = kSlotsStart + kSlotSize * i;
        const int slot = static_cast<int>(i);
        keys.push_back(KeyAssignment::make(slot, slot, "", "", at(reply, base), at(reply, base + 1),
                                           at(reply, base + 2), at(reply, base + 3)));
    }
    return keys;
}

std::optional<MouseConfig> decodeConfig(const Bytes& reply) {
    if (reply.empty()) return std::nullopt;
    bool allZero = true, allErased = true;
    for (std::size_t i = 0; i < cfg::kBlankProbeCount; ++i) {
        const auto b = at(reply, cfg::kBlankProbeFirst + i);
        allZero = allZero && b == cfg::kBlankZero;
        allErased = allErased && b == cfg::kBlankErased;
    }
    if (allZero || allErased) return defaultMouseConfig();

    const auto byte = [&](std::size_t i) { return static_cast<int>(at(reply, i)); };
    const int storedIndex = byte(cfg::kDpiIndex) - cfg::kLevelBias;
    Json j = Json::object();
    j["light_mode"] = byte(cfg::kLightMode);
    j["report_rate"] = byte(cfg::kReportRate) - cfg::kLevelBias;
    j["dpi_count"] = byte(cfg::kDpiCount);
    j["dpi_flag"] = byte(cfg::kDpiCount);
    j["dpi_index"] = storedIndex > 0 ? storedIndex : 0;
    for (int level = 1; level <= cfg::kDpiLevels; ++level) {
        const std::size_t pos = cfg::kDpiValues + 2 * static_cast<std::size_t>(level - 1);
        j["dpi" + std::to_string(level) + "_value"] = clampDpi(byte(pos) + 256 * byte(pos + 1));
    }
    j["scroll_flag"] = byte(cfg::kScrollFlag);
    j["lod_value"] = byte(cfg::kLodValue);
    j["sensor_flag"] = byte(cfg::kSensorFlag);
    j["key_respond"] = byte(cfg::kKeyRespond);
    j["sleep_light"] = byte(cfg::kSleepLight);
    j["highspeed_mode"] = byte(cfg::kHighspeedMode);
    j["wakeup_flag"] = (byte(cfg::kWakeMove) >> cfg::kNibbleShift) & cfg::kNibbleMask;
    j["move_light_flag"] = byte(cfg::kWakeMove) & cfg::kNibbleMask;
    return MouseConfig(std::move(j));
}

std::string hexLine(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace orvik::frame
