#pragma once

// The mouse's 64-byte frames: layout constants, builders and decoders. Pure functions only;
// nothing here talks to a device. Byte positions are report data bytes 0 to 63 in both
// directions; the report id the queue wants in front is added by toCommandBuffer.

#include "data/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvik {
using Bytes = std::vector<std::uint8_t>; // same alias as the transport's
}

namespace orvik::frame {

inline constexpr std::size_t kSize = 64;
using Frame = std::array<std::uint8_t, kSize>;

// Bytes 0 and 1 of every frame.
inline constexpr std::size_t kMarker = 0;
inline constexpr std::size_t kCode = 1;
inline constexpr std::size_t kParams = 2;
inline constexpr std::uint8_t kCommandMarker = 0x55;
inline constexpr std::uint8_t kReplyMarker = 0xAA;
inline constexpr std::uint8_t kMatchMarker = 0x13;

// Command codes.
inline constexpr std::uint8_t kVersionQuery = 0x03;
inline constexpr std::uint8_t kButtonMapRead = 0x08;
inline constexpr std::uint8_t kButtonMapWrite = 0x09;
inline constexpr std::uint8_t kMacroPiece = 0x0D;
inline constexpr std::uint8_t kConfigRead = 0x0E;
inline constexpr std::uint8_t kConfigWrite = 0x0F;
inline constexpr std::uint8_t kMacroCommit = 0x10;
inline constexpr std::uint8_t kBatteryQuery = 0x30;

// Fixed parameter bytes (from byte 2) of each command.
inline constexpr std::array<std::uint8_t, 8> kButtonMapReadParams{0xA5, 0x0B, 0x2C, 0x00,
                                                                  0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 6> kButtonMapWriteParams{0xA5, 0x22, 0x2C, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 8> kConfigReadParams{0xA5, 0x0B, 0x30, 0x01,
                                                               0x01, 0x01, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 7> kConfigWriteParams{0xAE, 0x0A, 0x2F, 0x01, 0x01, 0x01, 0x00};
inline constexpr std::array<std::uint8_t, 6> kMacroCommitParams{0xA5, 0x22, 0x00, 0x00, 0x00, 0x05};
inline constexpr std::array<std::uint8_t, 8> kBatteryQueryParams{0xA5, 0x0B, 0x2E, 0x01,
                                                                 0x01, 0x01, 0x00, 0x00};

// Version reply: three ASCII digits.
inline constexpr std::size_t kVersionDigits = 23;
inline constexpr std::size_t kVersionDigitCount = 3;

// Button map: 4-byte slots from byte 8 (type, code 1, code 2, code 3).
inline constexpr std::size_t kSlotsStart = 8;
inline constexpr std::size_t kSlotSize = 4;
inline constexpr std::size_t kReadSlots = 6;
inline constexpr std::size_t kWriteSlots = 10;
inline constexpr std::size_t kListSlots = 6; // slots a write takes from the caller's list
using Slot = std::array<std::uint8_t, kSlotSize>;
// Slots 6 to 9 of every button-map write, the reset's included: one rule for the fixed slots.
inline constexpr std::array<Slot, 4> kFixedSlots{
    {{0x21, 0x38, 0x01, 0x00}, {0x21, 0x38, 0xFF, 0x00}, {0x21, 0xAA, 0x00, 0x00}, {0x21, 0x61, 0x00, 0x00}}};
// Slots 0 to 5 of a reset.
inline constexpr std::array<Slot, kListSlots> kDefaultListSlots{{{0x20, 0x01, 0x00, 0x00},
                                                                 {0x20, 0x02, 0x00, 0x00},
                                                                 {0x20, 0x04, 0x00, 0x00},
                                                                 {0x20, 0x08, 0x00, 0x00},
                                                                 {0x20, 0x10, 0x00, 0x00},
                                                                 {0x21, 0x55, 0x00, 0x00}}};
// The whole button map of a reset.
inline constexpr std::array<Slot, kWriteSlots> kResetSlots = [] {
    std::array<Slot, kWriteSlots> all{};
    for (std::size_t i = 0; i < kListSlots; ++i)
        all[i] = kDefaultListSlots[i];
    for (std::size_t i = 0; i < kFixedSlots.size(); ++i)
        all[kListSlots + i] = kFixedSlots[i];
    return all;
}();

// Configuration, read and write alike.
namespace cfg {
inline constexpr std::size_t kFirst = 9; // first configuration byte
inline constexpr std::size_t kLast = 54; // last configuration byte
inline constexpr std::size_t kLength = kLast - kFirst + 1;
inline constexpr std::size_t kDpiValues = 13; // level N (1..6) at kDpiValues + 2(N-1), little-endian
inline constexpr int kDpiLevels = 6;
inline constexpr int kNibbleShift = 4;
inline constexpr int kNibbleMask = 0x0F;
// Bytes 13 to 15 all equal to one of these mean the mouse holds no configuration.
inline constexpr std::size_t kBlankProbeFirst = 13;
inline constexpr std::size_t kBlankProbeCount = 3;
inline constexpr std::uint8_t kBlankZero = 0x00;
inline constexpr std::uint8_t kBlankErased = 0xFF;
// The stored levels are one above the record's values.
inline constexpr int kLevelBias = 1;

// Where a field sits in its byte(s).
enum class Part { Byte, HighNibble, LowNibble, Word };
// How a read turns the stored value back into the record's.
enum class ReadRule { Plain, Level, LevelAtLeastZero, Dpi };

struct Field {
    std::string_view name;
    std::size_t byte;
    Part part;
    int bias; // added when written, taken off when read
    ReadRule read;
    bool written; // dpi_flag only mirrors dpi_count
    int min, max; // the values the mouse takes
};

// The configuration record's layout, in record order.
inline constexpr Field kFields[] = {
    {"light_mode", 9, Part::Byte, 0, ReadRule::Plain, true, 0, 255},
    {"report_rate", 10, Part::Byte, kLevelBias, ReadRule::Level, true, 0, 3},
    {"dpi_count", 11, Part::Byte, 0, ReadRule::Plain, true, 1, 6},
    {"dpi_flag", 11, Part::Byte, 0, ReadRule::Plain, false, 1, 6},
    {"dpi_index", 12, Part::Byte, kLevelBias, ReadRule::LevelAtLeastZero, true, 0, 5},
    {"dpi1_value", 13, Part::Word, 0, ReadRule::Dpi, true, 50, 50000},
    {"dpi2_value", 15, Part::Word, 0, ReadRule::Dpi, true, 50, 50000},
    {"dpi3_value", 17, Part::Word, 0, ReadRule::Dpi, true, 50, 50000},
    {"dpi4_value", 19, Part::Word, 0, ReadRule::Dpi, true, 50, 50000},
    {"dpi5_value", 21, Part::Word, 0, ReadRule::Dpi, true, 50, 50000},
    {"dpi6_value", 23, Part::Word, 0, ReadRule::Dpi, true, 50, 50000},
    {"scroll_flag", 48, Part::Byte, 0, ReadRule::Plain, true, 0, 1},
    {"lod_value", 49, Part::Byte, 0, ReadRule::Plain, true, 1, 2},
    {"sensor_flag", 50, Part::Byte, 0, ReadRule::Plain, true, 0, 255},
    {"key_respond", 51, Part::Byte, 0, ReadRule::Plain, true, 0, 20},
    {"sleep_light", 52, Part::Byte, 0, ReadRule::Plain, true, 0, 255},
    {"highspeed_mode", 53, Part::Byte, 0, ReadRule::Plain, true, 0, 255},
    {"wakeup_flag", 54, Part::HighNibble, 0, ReadRule::Plain, true, 0, 15},
    {"move_light_flag", 54, Part::LowNibble, 0, ReadRule::Plain, true, 0, 15},
};

// The field of that name, or null.
constexpr const Field* field(std::string_view name) {
    for (const auto& f : kFields)
        if (f.name == name)
            return &f;
    return nullptr;
}
} // namespace cfg

inline constexpr int kDpiMin = 50;
inline constexpr int kDpiMax = 50000;

// Macro piece (0x0D) header, then the piece from byte 8.
namespace piece {
inline constexpr std::size_t kChecksum = 3;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kOffsetLow = 5;
inline constexpr std::size_t kOffsetHigh = 6;
inline constexpr std::size_t kReserved = 7; // the 0x00 after the offset, counted by the checksum
inline constexpr std::size_t kData = 8;
inline constexpr std::size_t kMaxData = 56;
} // namespace piece

// Notifications (0xAA or 0x13, then the code).
namespace note {
inline constexpr std::uint8_t kStatus = 0xFA;  // with a sub-code in byte 8
inline constexpr std::uint8_t kBattery = 0x30; // also the battery query's reply
inline constexpr std::uint8_t kMouseStatus = 0xED;
inline constexpr std::uint8_t kMatch = 0xE2; // with marker 0x13
inline constexpr std::size_t kSubCode = 8;
inline constexpr std::uint8_t kSubDpi = 0x10;
inline constexpr std::uint8_t kSubLight = 0x11;
inline constexpr std::size_t kValue1 = 8;  // battery level, mouse status
inline constexpr std::size_t kValue2 = 9;  // charging flag, DPI level, light mode
inline constexpr std::size_t kValue3 = 10; // report-rate level
} // namespace note

// A command frame: marker, code, the given parameter bytes from byte 2, the rest zero.
Frame command(std::uint8_t code, std::span<const std::uint8_t> params = {});

// The 65-byte buffer the queue takes: report id 0, then the frame.
Bytes toCommandBuffer(const Frame& frame);

Frame versionQuery();
Frame buttonMapRead();
Frame configRead();
Frame batteryQuery();
Frame macroCommit();
// The first six entries of the list go to slots 0 to 5; slots 6 to 9 are fixed.
Frame buttonMapWrite(const KeyList& keys); // requires keys.size() >= 6
Frame buttonMapReset();
Frame configWrite(const MouseConfig& config);
// offset is the area offset of the piece's first byte; data holds 1 to 56 bytes.
Frame macroPiece(std::uint16_t offset, std::span<const std::uint8_t> data);
std::uint8_t pieceChecksum(std::uint8_t length, std::uint16_t offset, std::span<const std::uint8_t> data);

// The configuration bytes 9 to 54 of a record (encoding shared by the write and the emulator).
std::array<std::uint8_t, cfg::kLength> encodeConfig(const MouseConfig& config);

int clampDpi(int value);
MouseConfig defaultMouseConfig();

// The bytes a reply to each query must hold, marker and code included.
inline constexpr std::size_t kVersionReplyLength = kVersionDigits + kVersionDigitCount;
inline constexpr std::size_t kButtonMapReplyLength = kSlotsStart + kSlotSize * kReadSlots;
inline constexpr std::size_t kConfigReplyLength = cfg::kLast + 1;
inline constexpr std::size_t kBatteryReplyLength = note::kValue2 + 1;

// A report the mouse sends of its own accord (status, light, battery, mouse status, match).
bool isNotification(std::span<const std::uint8_t> report);
// Whether an input report answers the command with this code: a query's reply carries 0xAA,
// the code and the bytes its decoder reads; a write's acknowledgement is any report that is
// neither a notification nor a reply to another command.
bool answers(std::uint8_t code, std::span<const std::uint8_t> report);

// Decoders take whatever came (possibly empty, short, long or another command's reply).
// "0.0.0" for anything but a version reply.
std::string decodeVersion(const Bytes& reply);
std::optional<KeyList> decodeButtonMap(const Bytes& reply);
// nullopt for anything but a configuration reply; the default record for a blank configuration.
std::optional<MouseConfig> decodeConfig(const Bytes& reply);

// Lower-case hex, bytes separated by single spaces.
std::string hexLine(std::span<const std::uint8_t> bytes);

} // namespace orvik::frame
