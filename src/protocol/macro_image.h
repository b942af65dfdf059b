#pragma once

// The macro area image built from the whole macro library, and the pieces it is sent in.

#include "data/records.h"
#include "protocol/frames.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvik::macro {

inline constexpr std::size_t kTableEntries = 32;
inline constexpr std::size_t kTableSize = kTableEntries * 2;
inline constexpr std::size_t kEmptyRecordOffset = kTableSize; // 64
inline constexpr std::size_t kRecordSize = 4;
inline constexpr std::size_t kRecordsStart = kTableSize + kRecordSize; // 68
inline constexpr std::size_t kBankSize = 2048;
inline constexpr std::size_t kMaxRecords = (kBankSize - kRecordsStart) / kRecordSize; // 495

// Record layout: delay (16-bit little-endian), flags, code.
inline constexpr std::size_t kDelayLow = 0;
inline constexpr std::size_t kDelayHigh = 1;
inline constexpr std::size_t kFlags = 2;
inline constexpr std::size_t kRecordCode = 3;
inline constexpr std::uint8_t kKindMask = 0x03;
inline constexpr std::uint8_t kKindModifier = 1;
inline constexpr std::uint8_t kKindKey = 2;
inline constexpr std::uint8_t kKindMouse = 3;
inline constexpr std::uint8_t kFlagDown = 0x40;
inline constexpr std::uint8_t kFlagLast = 0x80;
inline constexpr std::array<std::uint8_t, kRecordSize> kEmptyRecord{0x00, 0x00, kFlagLast, 0x00};

inline constexpr int kFirstModifierUsage = 0xE0;
inline constexpr int kModifierBitMask = 0x0F;
inline constexpr int kDefaultDelayAction = 10; // a delay action of 0 or without delay
inline constexpr int kZeroDelayWritten = 2;    // an event without delay plays after 2 ms

// Macro action types.
inline constexpr int kActionKey = 1;
inline constexpr int kActionDelay = 2;
inline constexpr int kActionMouse = 3;

// Keyboard usage for a browser key code, nothing when unknown.
using UsageLookup = std::function<std::optional<int>(const std::string& webCode)>;

struct Event {
    int code = 0;
    std::string action; // "keydown", "keyup", "mousedown", "mouseup" as recorded
    int delay = 0;
};

std::vector<Event> eventsFromActions(const std::vector<MacroAction>& actions, const UsageLookup& usage);
std::uint8_t mouseButtonCode(const std::string& webButton);

// The first 32 macros of the library fill the table; the image may exceed the bank (caller checks).
Bytes buildImage(const MacroList& library, const UsageLookup& usage);

// Piece frames of an image, offsets from 2048 * bank, then nothing else (the closing frame is separate).
std::vector<frame::Frame> pieceFrames(const Bytes& image, int bank = 0);

} // namespace orvik::macro
