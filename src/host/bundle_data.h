#pragma once

// Shape of the generated bundle tables (written by tools/bundle_packer).

#include <cstddef>
#include <span>
#include <string_view>

namespace orvik::bundle_data {

// One Brotli-compressed body; several paths may point at the same one.
struct Body {
    const unsigned char* data;
    std::size_t size;
    std::size_t rawSize;
};

struct Entry {
    std::string_view path; // bundle path without a leading "/"
    const Body* body;
};

// Stored as is, for the host's own use (the tray logo).
struct Raw {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};

struct Table {
    std::span<const Entry> entries;
    std::span<const Raw> raws;
};

} // namespace orvik::bundle_data
