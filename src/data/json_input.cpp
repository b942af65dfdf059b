#include "data/json_input.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvik {

namespace {

// Thrown from the parser callback: stops the parse at the first level too deep instead of
// reading the rest of a possibly huge document only to throw it away.
struct TooDeep {};

constexpr std::size_t kMaxErrorLength = 200;

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

} // namespace

JsonInput parseJsonInput(std::string_view text, int maxDepth) {
    // The callback's depth counts the containers around the event, so the outermost starts at 0.
    const Json::parser_callback_t limit = [maxDepth](int depth, nlohmann::json::parse_event_t event, Json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), limit, true);
        return {std::move(value), {}};
    } catch (const TooDeep&) {
        return {std::nullopt, "nested deeper than " + std::to_string(maxDepth) + " levels"};
    } catch (const nlohmann::json::exception& e) {
        // The message quotes the last token read, which can be as long as the input.
        std::string why = e.what();
        if (why.size() > kMaxErrorLength)
            why.replace(kMaxErrorLength, std::string::npos, "...");
        return {std::nullopt, std::move(why)};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, "too large to read"};
    }
}

std::optional<int> saturatingInt(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(kIntMax) ? kIntMax : static_cast<int>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v > kIntMax ? kIntMax : v < kIntMin ? kIntMin : static_cast<int>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isnan(v))
            return std::nullopt;
        // Inside these bounds the truncated value fits; a cast outside them is undefined.
        if (v <= static_cast<double>(kIntMin) - 1.0)
            return kIntMin;
        if (v >= static_cast<double>(kIntMax) + 1.0)
            return kIntMax;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

std::optional<int> intInRange(const Json& value, int min, int max) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (max < 0 || v > static_cast<std::uint64_t>(max) ||
            (min > 0 && v < static_cast<std::uint64_t>(min)))
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < min || v > max)
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!(v >= min && v <= max) || std::trunc(v) != v)
            return std::nullopt;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

} // namespace orvik
