/*
 * Maps the named fields of the mouse's configuration onto an array of raw bytes and back. Reading
 * and writing by name look the field up with find and then use the overloads that take a Field;
 * store builds a whole memory by writing the known fields of a record one after another. The
 * layout comes from kFields, so a field is moved by changing its entry there.
 */
#include "config_memory.h"

#include <algorithm>

namespace orvik::config_memory {

namespace {

// A Word also takes the byte after its own: dpi6_value at 23 fills 23 and 24.
constexpr bool fitsInMemory() {
    for (const Field& f : kFields) {
        const std::size_t last = f.byte + (f.width == Width::Word ? 1 : 0);
        if (f.byte < kFirstByte || last > kLastByte)
            return false;
    }
    return true;
}
// The accessors index without a bounds check and rely on this.
static_assert(fitsInMemory());

// Frame byte to array index: 13 becomes 4.
std::size_t at(const Field& field) {
    return field.byte - kFirstByte;
}

// Unsigned arithmetic: a wild value wraps into the field instead of overflowing.
unsigned stored(const Field& field, int value) {
    return static_cast<unsigned>(value) + static_cast<unsigned>(field.bias);
}

} // namespace

// The pointer leads into the constant kFields, so it stays valid; an unknown name gives null.
const Field* find(std::string_view name) {
    const auto it =
        std::find_if(kFields.begin(), kFields.end(), [&](const Field& f) { return f.name == name; });
    return it == kFields.end() ? nullptr : &*it;
}

int read(const Bytes& memory, const Field& field) {
    const std::uint8_t b = memory[at(field)];
    int raw = b;
    switch (field.width) {
    case Width::Byte:
        break;
    case Width::Word:
        // Low byte first: 0xB0, 0x04 reads as 0x04B0, 1200.
        raw = b | (memory[at(field) + 1] << 8);
        break;
    case Width::HighNibble:
        raw = b >> 4;
        break;
    case Width::LowNibble:
        raw = b & 0x0F;
        break;
    }
    // A stored 0 with bias 1 reads as -1.
    return raw - field.bias;
}

std::optional<int> read(const Bytes& memory, std::string_view name) {
    const Field* field = find(name);
    if (!field)
        return std::nullopt;
    return read(memory, *field);
}

void write(Bytes& memory, const Field& field, int value) {
    const unsigned v = stored(field, value);
    std::uint8_t& b = memory[at(field)];
    switch (field.width) {
    case Width::Byte:
        b = static_cast<std::uint8_t>(v & 0xFF);
        break;
    case Width::Word:
        b = static_cast<std::uint8_t>(v & 0xFF);
        memory[at(field) + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        break;
    case Width::HighNibble:
        b = static_cast<std::uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
        break;
    case Width::LowNibble:
        b = static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F));
        break;
    }
}

bool write(Bytes& memory, std::string_view name, int value) {
    const Field* field = find(name);
    if (!field)
        return false;
    write(memory, *field, value);
    return true;
}

// Names in the record that kFields lacks are ignored.
Bytes store(const MouseConfig& config) {
    Bytes memory{};
    for (const Field& field : kFields) {
        if (config.has(field.name))
            write(memory, field, config.get(field.name));
    }
    return memory;
}

} // namespace orvik::config_memory
