// Outside JSON: the nesting limit, error texts instead of exceptions, range-checked numbers, and
// the readers built on them (records, the definition loader).

#include "data/device_definition.h"
#include "data/json_input.h"
#include "data/records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace orvik;

namespace {

// Builds depth opening brackets, the inner text and as many closing ones, so nested(2) is "[[1]]".
// The depth is cast to an unsigned size, so it must not be negative.
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The shape that overflowed the stack: a known record whose unknown member nests deep.
std::string deepRecordList(int depth) {
    // The list and the record add two levels of their own, so nested(63) here would already make
    // 65.
    return R"([{"name":"deep","x":)" + nested(depth) + "}]";
}

TEST(JsonInput, NestingUpToTheLimitIsRead) {
    // With no second argument the limit is kMaxJsonDepth. The number in the middle is not a level
    // of its own.
    const auto at = parseJsonInput(nested(kMaxJsonDepth));
    ASSERT_TRUE(at.ok()) << at.error;
    EXPECT_TRUE(at.error.empty());
    // Objects and arrays count alike.
    std::string mixed = "1";
    // Each pass wraps the text once more: the first gives {"k":1}, the second [{"k":1}], so the
    // loop ends with exactly kMaxJsonDepth containers.
    for (int i = 0; i < kMaxJsonDepth; ++i)
        mixed = i % 2 ? "[" + mixed + "]" : R"({"k":)" + mixed + "}";
    EXPECT_TRUE(parseJsonInput(mixed).ok());
}

TEST(JsonInput, DeeperNestingIsRefusedWithAReason) {
    for (int depth : {kMaxJsonDepth + 1, 1000, 100000}) {
        SCOPED_TRACE(depth);
        const auto r = parseJsonInput(deepRecordList(depth));
        EXPECT_FALSE(r.ok());
        // The 64 is spelled out, so this text has to change together with kMaxJsonDepth.
        EXPECT_EQ(r.error, "nested deeper than 64 levels");
    }
    // The limit is found before the rest is read: a deep prefix of broken text says "deep".
    EXPECT_EQ(parseJsonInput(std::string(500000, '[')).error, "nested deeper than 64 levels");
    // The second argument replaces the default limit, and it is inclusive: three levels fail
    // against 2, two pass.
    EXPECT_FALSE(parseJsonInput(nested(3), 2).ok());
    EXPECT_TRUE(parseJsonInput(nested(2), 2).ok());
}

TEST(JsonInput, TextThatIsNotJsonGivesAnErrorText) {
    // In order: no text, an unclosed object, a missing value, a trailing comma, a cut-off literal,
    // a byte that is not UTF-8, a second value, and trailing text after a complete object.
    for (const char* text : {"", "{", R"({"a":})", "[1,]", "nul", "\"\xff\"", "1 2", R"({"a":1}x)"}) {
        SCOPED_TRACE(text);
        const auto r = parseJsonInput(std::string_view(text));
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find("parse error"), std::string::npos) << r.error;
    }
    // The parser quotes the token it stopped at; a huge token does not make a huge log line.
    const auto longToken = parseJsonInput("\"" + std::string(100000, 'a'));
    EXPECT_FALSE(longToken.ok());
    // The string is never closed, so the token is about 100000 characters long, yet the error text
    // stays within 210 bytes.
    EXPECT_LE(longToken.error.size(), 210u);
}

TEST(JsonInput, MemberOrderIsKept) {
    const auto r = parseJsonInput(QByteArray(R"({"z":1,"a":[true,null],"m":"\u00e9"})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value->dump(), R"({"z":1,"a":[true,null],"m":"é"})");
}

TEST(JsonInput, NumbersToInt) {
    struct Case {
        const char* json;
        // Clamped to the ends of int with the fraction cut toward zero, so 12.5 gives 12 and -0.5
        // gives 0. Values that are not numbers, numeric text included, give nothing.
        std::optional<int> saturated;
        // Nothing is clamped or rounded here: 12.0 is whole and passes, while -0.5 is refused
        // although cutting its fraction would give 0.
        std::optional<int> inByteRange; // intInRange(v, 0, 255)
    } cases[] = {
        {"0", 0, 0},
        {"255", 255, 255},
        {"256", 256, std::nullopt},
        {"-1", -1, std::nullopt},
        {"12.0", 12, 12},
        {"12.5", 12, std::nullopt},
        {"-0.5", 0, std::nullopt},
        {"1e10", INT_MAX, std::nullopt},
        {"-1e10", INT_MIN, std::nullopt},
        {"3E44", INT_MAX, std::nullopt},
        {"2147483647", INT_MAX, std::nullopt},
        {"2147483648", INT_MAX, std::nullopt},
        {"-2147483649", INT_MIN, std::nullopt},
        {"18446744073709551615", INT_MAX, std::nullopt},
        {"-9223372036854775808", INT_MIN, std::nullopt},
        {"2147483647.9", INT_MAX, std::nullopt},
        {"-2147483648.9", INT_MIN, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto parsed = parseJsonInput(std::string_view(c.json));
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(saturatingInt(*parsed.value), c.saturated);
        EXPECT_EQ(intInRange(*parsed.value, 0, 255), c.inByteRange);
    }
    EXPECT_EQ(intInRange(Json(-1), -1, 0xFFFF), -1);
    // This is 2^64 - 1. Read as a signed 64-bit number it would be -1 and wrongly fall inside the
    // range.
    EXPECT_EQ(intInRange(Json(18446744073709551615ull), -1, 0xFFFF), std::nullopt);
    // Were the upper bound -1 converted to unsigned for the comparison, it would become huge and
    // no longer exclude 5.
    EXPECT_EQ(intInRange(Json(5u), -10, -1), std::nullopt);
    // NaN lies on neither side of int, so there is no end to clamp it to; the infinities do have
    // one. JSON text cannot express these values, hence the directly built ones.
    EXPECT_EQ(saturatingInt(Json(std::nan(""))), std::nullopt);
    EXPECT_EQ(saturatingInt(Json(HUGE_VAL)), INT_MAX);
    EXPECT_EQ(saturatingInt(Json(-HUGE_VAL)), INT_MIN);
    EXPECT_EQ(intInRange(Json(HUGE_VAL), 0, INT_MAX), std::nullopt);
    // The parser itself refuses numbers beyond a double.
    const auto huge = parseJsonInput(std::string_view("[1e400]"));
    // 1e400 is past the largest double, about 1.8e308, so the whole text fails. 3E44 above still
    // fits a double and is left to the conversion.
    EXPECT_FALSE(huge.ok());
    EXPECT_NE(huge.error.find("number overflow"), std::string::npos) << huge.error;
}

TEST(JsonInput, RecordNumbersOutsideIntSaturate) {
    const auto parsed = parseJsonInput(std::string_view(
        R"({"dpi1_value":1e10,"dpi2_value":-1e10,"dpi3_value":3E44,"report_rate":2147483648,)"
        R"("dpi_index":18446744073709551615,"lod_value":"99999999999","key_respond":2.9})"));
    ASSERT_TRUE(parsed.ok());
    const MouseConfig c(*parsed.value);
    EXPECT_EQ(c.get("dpi1_value"), INT_MAX);
    EXPECT_EQ(c.get("dpi2_value"), INT_MIN);
    EXPECT_EQ(c.get("dpi3_value"), INT_MAX);
    EXPECT_EQ(c.get("report_rate"), INT_MAX);
    EXPECT_EQ(c.get("dpi_index"), INT_MAX);
    EXPECT_EQ(c.get("lod_value"), 0) << "text beyond int is not a number";
    // The fraction is dropped, not rounded: 2.9 reads as 2.
    EXPECT_EQ(c.get("key_respond"), 2);
    // Only get() clamps. The record keeps the number as it was read, so its text still has all the
    // digits.
    EXPECT_EQ(c.textOr("dpi_index"), "18446744073709551615");
}

QByteArray definitionWith(const std::string& dpiConfig) {
    // Has the members a summary requires, with dpiConfig pasted in as raw JSON, so the argument
    // must be a complete value. The single dpi row carries numbers far outside int on both sides.
    return QByteArray::fromStdString(
        R"({"keysLayout":[],"DefaultProfile":{"mouseKeys":[],"defaultConfig":{}},)"
        R"("dpi":[{"key":"0","dpiIndex":3e44,"dpiValue":-1e300}],"dpiConfig":)" +
        dpiConfig + "}");
}

TEST(JsonInput, DefinitionNumbersOutsideIntSaturate) {
    // The reader ignores the name it is asked for, so the file name in the product entry does not
    // matter here.
    DefinitionLoader loader([](const QString&) -> std::optional<QByteArray> {
        return definitionWith(R"({"min":1e10,"max":2147483648,"defaultCount":-1e10,"defaultSelected":"2",)"
                              R"("sliderMarks":[200,3e44,-3e44,12.7,"x",null]})");
    });
    const auto loaded = loader.load({"id", "Test", "file"});
    ASSERT_TRUE(loaded.ok());
    const auto summary = summarizeDefinition(*loaded.definition);
    ASSERT_TRUE(summary.ok()) << summary.error.toStdString();
    const DpiConfig& d = summary.summary->dpiConfig;
    EXPECT_EQ(d.min, INT_MAX);
    EXPECT_EQ(d.max, INT_MAX);
    EXPECT_EQ(d.defaultCount, INT_MIN);
    EXPECT_EQ(d.defaultSelected, 0);
    // Six marks go in and four come out: the text and the null are dropped rather than read as 0,
    // and 12.7 is cut to 12.
    EXPECT_EQ(d.sliderMarks, (std::vector<int>{200, INT_MAX, INT_MIN, 12}));
    ASSERT_EQ(summary.summary->dpi.size(), 1u);
    EXPECT_EQ(summary.summary->dpi[0].dpiIndex, INT_MAX);
    EXPECT_EQ(summary.summary->dpi[0].dpiValue, INT_MIN);
}

TEST(JsonInput, DeepDefinitionFileIsAnInvalidFile) {
    DefinitionLoader loader([](const QString&) -> std::optional<QByteArray> {
        return definitionWith(R"({"extra":)" + nested(100000) + "}");
    });
    const auto loaded = loader.load({"id", "Brisa", "deep"});
    EXPECT_FALSE(loaded.ok());
    // The nesting error is not passed on. The caller gets the same message as for other unusable
    // content, with the product's name in it.
    EXPECT_EQ(loaded.error, QStringLiteral("Invalid config file format for Brisa"));
}

} // namespace
