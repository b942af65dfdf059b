/*
 * Turns the macro library into one byte image and cuts it into upload frames. Each macro's actions
 * are first reduced to events, with a delay folded into the event before it. buildImage writes
 * those events as records behind a table of start offsets and a shared empty record, and
 * pieceFrames slices the result into macro piece commands. Offsets in the table count from the
 * start of the image, while those in the frames also include the bank's base.
 */
#include "protocol/macro_image.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvik::macro {

std::uint8_t mouseButtonCode(const std::string& webButton) {
    // The codes do not follow the order of the names ("1" is 0x04, "2" is 0x02), so they cannot be
    // computed by a shift. An unknown or empty name falls back to the code of "0".
    static constexpr std::pair<const char*, std::uint8_t> kButtons[] = {
        {"0", 0x01}, {"1", 0x04}, {"2", 0x02}, {"3", 0x08}, {"4", 0x10}};
    for (const auto& [name, bit] : kButtons)
        if (webButton == name)
            return bit;
    return kButtons[0].second;
}

namespace {

// Delays from a file can be anything an int holds; their sum must not overflow on the way to the
// 16 bits the record keeps.
int saturatingAdd(int a, int b) {
    // Widened before adding, so the sum itself cannot overflow.
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<int>(
        std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::vector<Event> eventsFromActions(const std::vector<MacroAction>& actions, const UsageLookup& usage) {
    std::vector<Event> events;
    for (const auto& a : actions) {
        switch (a.type()) {
        case kActionKey: {
            const auto web = a.webCode();
            std::optional<int> u;
            if (!web.empty() && usage)
                u = usage(web);
            // A key without a known usage still yields an event, with code 0, so that a following
            // delay has its own event to attach to.
            events.push_back({u.value_or(0), a.action(), 0});
            break;
        }
        case kActionMouse:
            events.push_back({mouseButtonCode(a.webCode()), a.action(), 0});
            break;
        case kActionDelay:
            // A delay ahead of the first event has nothing to attach to and is dropped. Delays in
            // a row add up: 20 then 30 after one event give 50.
            if (!events.empty()) {
                const int d = a.delay();
                events.back().delay = saturatingAdd(events.back().delay, d == 0 ? kDefaultDelayAction : d);
            }
            break;
        default:
            break;
        }
    }
    return events;
}

namespace {

void putLe16(Bytes& out, std::size_t at, unsigned v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void appendRecord(Bytes& out, const Event& e, bool last) {
    // The record holds 16 bits of delay, so 70000 is written as 4464.
    const unsigned delay = static_cast<unsigned>(e.delay == 0 ? kZeroDelayWritten : e.delay) & 0xFFFF;
    const bool modifier = e.code >= kFirstModifierUsage;
    std::uint8_t flags = modifier                                             ? kKindModifier
                         : (e.action == "mousedown" || e.action == "mouseup") ? kKindMouse
                                                                              : kKindKey;
    if (e.action == "keydown" || e.action == "mousedown")
        flags |= kFlagDown;
    // The table stores only where a macro starts; this flag marks its final record.
    if (last)
        flags |= kFlagLast;
    // A modifier is written as a single set bit whose position comes from the masked usage, other
    // codes as their low byte.
    const auto code = modifier ? static_cast<std::uint8_t>(1u << (e.code & kModifierBitMask))
                               : static_cast<std::uint8_t>(e.code & 0xFF);
    out.push_back(static_cast<std::uint8_t>(delay & 0xFF));
    out.push_back(static_cast<std::uint8_t>(delay >> 8));
    out.push_back(flags);
    out.push_back(code);
}

} // namespace

Bytes buildImage(const MacroList& library, const UsageLookup& usage) {
    Bytes image(kRecordsStart, 0);
    std::copy(kEmptyRecord.begin(), kEmptyRecord.end(), image.begin() + kEmptyRecordOffset);
    std::size_t records = 0;
    const std::size_t count = std::min(library.size(), kTableEntries);
    for (std::size_t n = 0; n < count; ++n) {
        const auto events = eventsFromActions(library[n].actions(), usage);
        if (events.empty()) {
            // Macros without events all point at the one empty record and use up no record space.
            putLe16(image, 2 * n, static_cast<unsigned>(kEmptyRecordOffset));
            continue;
        }
        // Must be computed before records grows. After macros of 2 and 3 events the next one
        // starts 5 records past kRecordsStart. This holds only while kRecordSize equals the four
        // bytes appendRecord adds.
        putLe16(image, 2 * n, static_cast<unsigned>(kRecordsStart + kRecordSize * records));
        records += events.size();
        for (std::size_t i = 0; i < events.size(); ++i)
            appendRecord(image, events[i], i + 1 == events.size());
    }
    return image;
}

std::vector<frame::Frame> pieceFrames(const Bytes& image, int bank) {
    std::vector<frame::Frame> out;
    const std::size_t base = kBankSize * static_cast<std::size_t>(std::max(bank, 0));
    // An image of 130 bytes gives pieces at 0, 56 and 112, the last with 18 bytes; an empty image
    // gives none. A negative bank counts as 0.
    for (std::size_t at = 0; at < image.size(); at += frame::piece::kMaxData) {
        const std::size_t n = std::min(frame::piece::kMaxData, image.size() - at);
        out.push_back(frame::macroPiece(static_cast<std::uint16_t>(base + at),
                                        std::span<const std::uint8_t>(image).subspan(at, n)));
    }
    return out;
}

} // namespace orvik::macro
