#pragma once

// JSON that comes from outside the program (stored lists, definition files, macro files, socket
// hellos) is read through here: nesting is bounded so that no later recursive copy, comparison or
// dump can exhaust the stack, failures are a text rather than an exception, and numbers become
// ints only after a range check.

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace orvik {

using Json = nlohmann::ordered_json;

// Arrays and objects inside one another; the outermost counts as level 1.
inline constexpr int kMaxJsonDepth = 64;

struct JsonInput {
    std::optional<Json> value;
    std::string error; // why there is no value
    bool ok() const { return value.has_value(); }
};

// Never throws. Text that is not JSON, or that nests deeper than maxDepth, gives no value.
JsonInput parseJsonInput(std::string_view text, int maxDepth = kMaxJsonDepth);
inline JsonInput parseJsonInput(const QByteArray& bytes, int maxDepth = kMaxJsonDepth) {
    return parseJsonInput(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                          maxDepth);
}

// A JSON number as an int: fractions drop toward zero, anything beyond int's range (infinities
// too) becomes the nearest end of it. Not a number: nothing.
std::optional<int> saturatingInt(const Json& value);

// A JSON number with no fraction inside [min, max]; anything else gives nothing.
std::optional<int> intInRange(const Json& value, int min, int max);

} // namespace orvik
