#pragma once

// The firmware's own view of its configuration memory: where each field of the record sits in
// frame bytes 9 to 54, with its bias and nibble. Written independently of the protocol's encoder
// and decoder, so that a wrong offset on one side shows up against the other.

#include "data/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik::config_memory {

inline constexpr std::size_t kFirstByte = 9;
inline constexpr std::size_t kLastByte = 54;
inline constexpr std::size_t kLength = kLastByte - kFirstByte + 1;
using Bytes = std::array<std::uint8_t, kLength>;

enum class Width {
    Byte,
    Word, // little-endian, the named byte and the next
    HighNibble,
    LowNibble,
};

struct Field {
    std::string_view name;
    std::size_t byte; // frame byte
    Width width;
    int bias; // stored = value + bias
};

inline constexpr int kMaxDpiLevels = 6;

inline constexpr std::array<Field, 18> kFields{{
    {"light_mode", 9, Width::Byte, 0},
    {"report_rate", 10, Width::Byte, 1},
    {"dpi_count", 11, Width::Byte, 0},
    {"dpi_index", 12, Width::Byte, 1},
    {"dpi1_value", 13, Width::Word, 0},
    {"dpi2_value", 15, Width::Word, 0},
    {"dpi3_value", 17, Width::Word, 0},
    {"dpi4_value", 19, Width::Word, 0},
    {"dpi5_value", 21, Width::Word, 0},
    {"dpi6_value", 23, Width::Word, 0},
    {"scroll_flag", 48, Width::Byte, 0},
    {"lod_value", 49, Width::Byte, 0},
    {"sensor_flag", 50, Width::Byte, 0},
    {"key_respond", 51, Width::Byte, 0},
    {"sleep_light", 52, Width::Byte, 0},
    {"highspeed_mode", 53, Width::Byte, 0},
    {"wakeup_flag", 54, Width::HighNibble, 0},
    {"move_light_flag", 54, Width::LowNibble, 0},
}};

const Field* find(std::string_view name);

// The stored value minus the bias.
int read(const Bytes& memory, const Field& field);
// nullopt (or false) for a name the memory has no place for.
std::optional<int> read(const Bytes& memory, std::string_view name);
// Keeps the low bits that fit; the other half of a nibble byte stays.
void write(Bytes& memory, const Field& field, int value);
bool write(Bytes& memory, std::string_view name, int value);

// A record as the mouse keeps it. A field the record lacks is stored as 0 without its bias, as
// the program writes it.
Bytes store(const MouseConfig& config);

} // namespace orvik::config_memory
