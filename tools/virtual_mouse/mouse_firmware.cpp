/*
 * Plays the mouse's side of the protocol from state held in memory: button slots, configuration
 * bytes, macro banks, battery and version. handle checks an incoming frame, finds its code in
 * table() and runs the handler there, which reads or changes that state and builds the reply.
 * Other methods build reports the mouse sends unasked; those for the DPI button and the light also
 * change the configuration, so a later configuration read shows the new value. stateJson gives a
 * snapshot of the state for inspection.
 */
#include "mouse_firmware.h"

#include "protocol/macro_image.h"

#include <algorithm>
#include <cstdio>

namespace orvik {

using namespace frame;

namespace {

// Bytes the version reply echoes nothing of; the button-map and config replies echo the request header.
constexpr std::size_t kHeaderEcho = 8;
// One byte more than kHeaderEcho: the configuration starts at byte 9, so byte 8 still belongs to
// the header.
constexpr std::size_t kConfigEcho = config_memory::kFirstByte;
// Stops decoding of a macro whose records never carry the last flag.
constexpr std::size_t kMaxRecordsPerMacro = macro::kBankSize / macro::kRecordSize;

// Two lowercase digits a byte without separators: 0x0A, 0xFF gives "0aff". The buffer holds the
// two digits and the terminating null.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size() * 2);
    char buf[3];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

} // namespace

// Bank 0 exists from the start; others are created by the first macro piece accepted for them.
MouseFirmware::MouseFirmware(const MouseConfig& initialConfig) {
    std::copy(kResetSlots.begin(), kResetSlots.end(), m_buttons.begin());
    m_config = config_memory::store(initialConfig);
    m_banks[0] = Area{};
}

// Fills raw bytes without regard to fields or bias, and leaves the macro banks alone.
void MouseFirmware::erase(std::uint8_t fill) {
    m_config.fill(fill);
    for (auto& slot : m_buttons)
        slot.fill(fill);
}

// Values as the program sees them, before the bias: report_rate 3 is stored as 4 and dpi_index 2
// as 3. dpi_flag has no place in kFields, so it does not reach the memory. move_light_flag is not
// given and is stored as 0.
MouseConfig MouseFirmware::productDefaults() {
    return MouseConfig(Json{{"light_mode", 0},
                            {"report_rate", 3},
                            {"dpi_index", 2},
                            {"dpi_flag", 6},
                            {"dpi_count", 6},
                            {"dpi1_value", 1200},
                            {"dpi2_value", 2400},
                            {"dpi3_value", 3200},
                            {"dpi4_value", 4800},
                            {"dpi5_value", 6400},
                            {"dpi6_value", 12000},
                            {"scroll_flag", 0},
                            {"lod_value", 1},
                            {"sensor_flag", 0},
                            {"key_respond", 8},
                            {"sleep_light", 10},
                            {"highspeed_mode", 0},
                            {"wakeup_flag", 0}});
}

// Pairs a command code with its handler and the fixed bytes that must follow the code. Built on
// the first call and shared by all instances, which works because it holds member function
// pointers rather than bound objects.
const std::map<std::uint8_t, MouseFirmware::Command>& MouseFirmware::table() {
    static const std::map<std::uint8_t, Command> t{
        {kVersionQuery, {&MouseFirmware::onVersion, {}}},
        {kButtonMapRead,
         {&MouseFirmware::onButtonMapRead, {kButtonMapReadParams.begin(), kButtonMapReadParams.end()}}},
        {kButtonMapWrite,
         {&MouseFirmware::onButtonMapWrite, {kButtonMapWriteParams.begin(), kButtonMapWriteParams.end()}}},
        {kMacroPiece, {&MouseFirmware::onMacroPiece, {0x00}}},
        {kConfigRead, {&MouseFirmware::onConfigRead, {kConfigReadParams.begin(), kConfigReadParams.end()}}},
        {kConfigWrite,
         {&MouseFirmware::onConfigWrite, {kConfigWriteParams.begin(), kConfigWriteParams.end()}}},
        {kMacroCommit,
         {&MouseFirmware::onMacroCommit, {kMacroCommitParams.begin(), kMacroCommitParams.end()}}},
        {kBatteryQuery,
         {&MouseFirmware::onBattery, {kBatteryQueryParams.begin(), kBatteryQueryParams.end()}}},
    };
    return t;
}

// Without a callback the message is dropped.
void MouseFirmware::problem(const std::string& what) const {
    if (onProblem)
        onProblem(what);
}

// Gives nullopt, meaning no reply, for a frame with a wrong report id, size, marker, code or fixed
// parameters. The size check has to come first, because the copy into the fixed-size Frame relies
// on it.
std::optional<Frame> MouseFirmware::handle(std::uint8_t reportId, const Bytes& data) {
    if (reportId != 0 || data.size() != kSize) {
        problem("refused: report id " + std::to_string(reportId) + ", " + std::to_string(data.size()) +
                " bytes");
        return std::nullopt;
    }
    Frame f{};
    std::copy(data.begin(), data.end(), f.begin());
    if (f[kMarker] != kCommandMarker) {
        problem("refused: marker " + hex(std::span(f).first(1)));
        return std::nullopt;
    }
    const auto it = table().find(f[kCode]);
    if (it == table().end()) {
        problem("unknown command " + hex(std::span(f).subspan(kCode, 1)));
        return std::nullopt;
    }
    const auto& params = it->second.params;
    // Compares only as many bytes as the command lists, so later bytes do not matter, and the
    // empty list of the version query matches any frame.
    if (!std::equal(params.begin(), params.end(), f.begin() + kParams)) {
        problem("refused: command " + hex(std::span(f).subspan(kCode, 1)) + " with parameters " +
                hex(std::span(f).subspan(kParams, params.size())));
        return std::nullopt;
    }
    // Refused frames do not count as handled.
    ++m_handled;
    return (this->*(it->second.handler))(f);
}

// Builds a reply that repeats the request's bytes from kParams up to, but not including, echo; the
// rest stay 0. echo must not be below kParams, and equal to it copies nothing.
Frame MouseFirmware::reply(const Frame& f, std::size_t echo) const {
    Frame r{};
    r[kMarker] = kReplyMarker;
    r[kCode] = f[kCode];
    std::copy(f.begin() + kParams, f.begin() + static_cast<std::ptrdiff_t>(echo), r.begin() + kParams);
    return r;
}

std::optional<Frame> MouseFirmware::onVersion(const Frame& f) {
    Frame r = reply(f, kParams);
    for (std::size_t i = 0; i < kVersionDigitCount; ++i) {
        // Steps over the dots: in "1.0.1" the digits stand at 0, 2 and 4. A text that is too short
        // yields '0' for the missing digits.
        const std::size_t at = 2 * i;
        r[kVersionDigits + i] = at < m_firmware.size() ? static_cast<std::uint8_t>(m_firmware[at]) : '0';
    }
    return r;
}

std::optional<Frame> MouseFirmware::onButtonMapRead(const Frame& f) {
    Frame r = reply(f, kHeaderEcho);
    for (std::size_t i = 0; i < kReadSlots; ++i)
        std::copy(m_buttons[i].begin(), m_buttons[i].end(), r.begin() + kSlotsStart + kSlotSize * i);
    return r;
}

// Slots from kWriteSlots on keep their contents.
std::optional<Frame> MouseFirmware::onButtonMapWrite(const Frame& f) {
    for (std::size_t i = 0; i < kWriteSlots; ++i)
        std::copy_n(f.begin() + kSlotsStart + kSlotSize * i, kSlotSize, m_buttons[i].begin());
    return reply(f, kHeaderEcho);
}

// A bad piece is reported and not stored, but the reply is the same as for a good one, so the
// sender cannot tell from it.
std::optional<Frame> MouseFirmware::onMacroPiece(const Frame& f) {
    const std::size_t length = f[piece::kLength];
    const std::size_t offset = f[piece::kOffsetLow] | (f[piece::kOffsetHigh] << 8);
    // The length comes from the frame and has not been checked yet; capping it keeps the span
    // within the data area while the checksum is computed.
    const auto data = std::span(f).subspan(piece::kData, std::min(length, piece::kMaxData));
    const auto expected =
        pieceChecksum(static_cast<std::uint8_t>(length), static_cast<std::uint16_t>(offset), data);
    // The offset runs across banks: with 2048 bytes a bank, 2100 is byte 52 of bank 1. A piece
    // must end within its bank, so one of 10 bytes at 2040 is refused.
    const int bank = static_cast<int>(offset / macro::kBankSize);
    const std::size_t inBank = offset % macro::kBankSize;
    if (length == 0 || length > piece::kMaxData)
        problem("macro piece ignored: length " + std::to_string(length));
    else if (f[piece::kReserved] != 0 || expected != f[piece::kChecksum])
        problem("macro piece ignored: checksum " + hex(std::span(f).subspan(piece::kChecksum, 1)) +
                ", expected " + hex(std::span(&expected, 1)) + " at offset " + std::to_string(offset));
    else if (inBank + length > macro::kBankSize)
        problem("macro piece ignored: crosses the end of bank " + std::to_string(bank));
    else
        std::copy(data.begin(), data.end(), m_banks[bank].begin() + static_cast<std::ptrdiff_t>(inBank));
    return reply(f, kHeaderEcho);
}

std::optional<Frame> MouseFirmware::onConfigRead(const Frame& f) {
    Frame r = reply(f, kConfigEcho);
    std::copy(m_config.begin(), m_config.end(), r.begin() + config_memory::kFirstByte);
    return r;
}

// Takes the bytes as they come, without checking field ranges, so readers of the configuration
// must cope with odd values.
std::optional<Frame> MouseFirmware::onConfigWrite(const Frame& f) {
    std::copy_n(f.begin() + config_memory::kFirstByte, config_memory::kLength, m_config.begin());
    return reply(f, kConfigEcho);
}

// Only counts: accepted pieces are already in their banks by then.
std::optional<Frame> MouseFirmware::onMacroCommit(const Frame& f) {
    ++m_commits;
    return reply(f, kHeaderEcho);
}

// The answer is the same frame as the unasked battery report, so it does not echo the request.
std::optional<Frame> MouseFirmware::onBattery(const Frame&) {
    return batteryReport();
}

Frame MouseFirmware::pressDpiButton() {
    // A written or erased configuration can hold any count; the clamp keeps the cycle within 1 to
    // 6 levels.
    const int levels = std::clamp(configValue("dpi_count"), 1, config_memory::kMaxDpiLevels);
    const int index = configValue("dpi_index");
    // Wraps after the last level: with 6 levels, index 4 goes to 5 and index 5 to 0. An index
    // already past the end also returns to 0.
    const int next = index + 1 >= levels ? 0 : index + 1;
    config_memory::write(m_config, "dpi_index", next);
    // The report counts levels from 1, like the stored bytes.
    Frame r{};
    r[kMarker] = kReplyMarker;
    r[kCode] = note::kStatus;
    r[note::kSubCode] = note::kSubDpi;
    r[note::kValue2] = static_cast<std::uint8_t>(next + 1);
    r[note::kValue3] = static_cast<std::uint8_t>(configValue("report_rate") + 1);
    return r;
}

// Stores the mode as well as reporting it. Both keep the low eight bits, so memory and report
// agree even for 260, which becomes 4.
Frame MouseFirmware::lightReport(int mode) {
    config_memory::write(m_config, "light_mode", mode);
    Frame r{};
    r[kMarker] = kReplyMarker;
    r[kCode] = note::kStatus;
    r[note::kSubCode] = note::kSubLight;
    r[note::kValue2] = static_cast<std::uint8_t>(mode);
    return r;
}

Frame MouseFirmware::batteryReport() const {
    Frame r{};
    r[kMarker] = kReplyMarker;
    r[kCode] = note::kBattery;
    r[note::kValue1] = static_cast<std::uint8_t>(m_battery);
    r[note::kValue2] = m_charging ? 1 : 0;
    return r;
}

Frame MouseFirmware::statusReport(int status) const {
    Frame r{};
    r[kMarker] = kReplyMarker;
    r[kCode] = note::kMouseStatus;
    r[note::kValue1] = static_cast<std::uint8_t>(status);
    return r;
}

// Has its own marker in place of kReplyMarker.
Frame MouseFirmware::matchReport() const {
    Frame r{};
    r[kMarker] = kMatchMarker;
    r[kCode] = note::kMatch;
    return r;
}

// Limited to what the report's single byte can hold; 101 to 255 are kept as given.
void MouseFirmware::setBattery(int level, bool charging) {
    m_battery = std::clamp(level, 0, 255);
    m_charging = charging;
}

void MouseFirmware::setFirmware(const std::string& version) {
    m_firmware = version;
}

// Looks up without creating: a bank never written reads as zeros from one shared blank area.
const MouseFirmware::Area& MouseFirmware::area(int bank) const {
    static const Area kBlank{};
    const auto it = m_banks.find(bank);
    return it == m_banks.end() ? kBlank : it->second;
}

// The bank begins with a table of two-byte offsets, low byte first, that say where each macro's
// records start: 0x34, 0x01 means 308. Entries that are 0 or point to the shared empty record are
// left out, so the returned index is needed to tell which macro is which.
std::vector<std::pair<int, std::vector<MouseFirmware::Record>>> MouseFirmware::decodedMacros(int bank) const {
    const Area& a = area(bank);
    std::vector<std::pair<int, std::vector<Record>>> out;
    for (std::size_t n = 0; n < macro::kTableEntries; ++n) {
        const std::size_t start = a[2 * n] | (a[2 * n + 1] << 8);
        if (start == 0 || start == macro::kEmptyRecordOffset)
            continue;
        std::vector<Record> records;
        // Ends at the last flag, at the end of the area or at the record limit, so a damaged table
        // cannot make it read outside the bank. A start beyond the area gives an entry with no
        // records.
        for (std::size_t at = start;
             at + macro::kRecordSize <= a.size() && records.size() < kMaxRecordsPerMacro;
             at += macro::kRecordSize) {
            // One byte carries the kind, the down state and the last mark.
            const std::uint8_t flags = a[at + macro::kFlags];
            records.push_back({a[at + macro::kDelayLow] | (a[at + macro::kDelayHigh] << 8),
                               flags & macro::kKindMask, (flags & macro::kFlagDown) != 0,
                               a[at + macro::kRecordCode]});
            if (flags & macro::kFlagLast)
                break;
        }
        out.emplace_back(static_cast<int>(n), std::move(records));
    }
    return out;
}

// Covers bank 0 only, both as raw hex and decoded; pieces stored in other banks do not show here.
Json MouseFirmware::stateJson() const {
    Json buttons = Json::array();
    for (const auto& s : m_buttons)
        buttons.push_back(Json::array({s[0], s[1], s[2], s[3]}));
    Json macros = Json::array();
    for (const auto& [index, records] : decodedMacros(0)) {
        Json list = Json::array();
        for (const auto& r : records)
            list.push_back(Json{{"delay", r.delay}, {"kind", r.kind}, {"down", r.down}, {"code", r.code}});
        macros.push_back(Json{{"index", index}, {"records", std::move(list)}});
    }
    return Json{{"buttons", std::move(buttons)},  {"config", hex(m_config)},     {"macroArea", hex(area(0))},
                {"macroCommits", m_commits},      {"macros", std::move(macros)}, {"battery", m_battery},
                {"charging", m_charging ? 1 : 0}, {"firmware", m_firmware},      {"connected", m_connected}};
}

} // namespace orvik
