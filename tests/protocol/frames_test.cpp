/*
 * Checks the byte layout in both directions: commands built from key lists and mouse settings are
 * compared with literal frames, and hand-made replies are decoded into records. replyWith and
 * expectFrame fill zeroed buffers from position/value pairs, so a byte that a case leaves out
 * counts as zero. Further tests match reports to the commands they answer and feed a decoded reply
 * back to the writer. The tests share no state and run in any order.
 */
#include "protocol/frames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

using namespace orvik;
using namespace orvik::frame;

namespace {

// A reply with the given bytes set, everything else 0.
Bytes replyWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes,
                std::uint8_t code = kConfigRead) {
    Bytes r(kSize, 0);
    r[0] = kReplyMarker;
    r[1] = code;
    for (auto [i, v] : bytes)
        r[i] = v;
    return r;
}

// Sets no marker or code, unlike replyWith: the caller lists the 0x55 header as well, so a wrong
// header fails the comparison.
Bytes expectFrame(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    Bytes r(kSize, 0);
    for (auto [i, v] : bytes)
        r[i] = v;
    return r;
}

Bytes toBytes(const Frame& f) {
    return Bytes(f.begin(), f.end());
}

// i serves as both index and key value, the same pairing decodeButtonMap gives its slots. The
// strings stay empty because a slot carries just a type and three codes.
KeyAssignment key(int i, int type, int c1, int c2 = 0, int c3 = 0) {
    return KeyAssignment::make(i, i, "", "", type, c1, c2, c3);
}

} // namespace

TEST(CommandFrames, QueriesCarryTheirFixedParameters) {
    struct Case {
        const char* name;
        Frame frame;
        Bytes head;
    } cases[] = {
        {"version", versionQuery(), {0x55, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"button map read", buttonMapRead(), {0x55, 0x08, 0xA5, 0x0B, 0x2C, 0, 0, 0, 0, 0}},
        {"config read", configRead(), {0x55, 0x0E, 0xA5, 0x0B, 0x30, 0x01, 0x01, 0x01, 0, 0}},
        {"battery", batteryQuery(), {0x55, 0x30, 0xA5, 0x0B, 0x2E, 0x01, 0x01, 0x01, 0, 0}},
        {"macro commit", macroCommit(), {0x55, 0x10, 0xA5, 0x22, 0x00, 0x00, 0x00, 0x05, 0, 0}},
    };
    for (const auto& c : cases) {
        // Padding with zeros to the full size makes a stray byte after the head fail too.
        Bytes expected = c.head;
        expected.resize(kSize, 0);
        EXPECT_EQ(toBytes(c.frame), expected) << c.name;
    }
}

// The report ID takes position 0 and moves the frame up by one, so the 0x55 of frame byte 0 lands
// at 1 and the command code at 2.
TEST(CommandFrames, QueueBufferPutsReportIdZeroFirst) {
    const Bytes buf = toCommandBuffer(configRead());
    ASSERT_EQ(buf.size(), 65u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0x55);
    EXPECT_EQ(buf[2], 0x0E);
    EXPECT_EQ(buf[3], 0xA5);
}

// A slot is four bytes, type then three codes, and slot i starts at 8 + 4 * i: key 5 fills bytes
// 28 to 31 with 0x10, 6, 0x09, 0x07. Ten keys go in, but slots 6 to 9, from byte 32 on, have fixed
// contents, so keys 6 to 9 must leave no trace.
TEST(ButtonMapWrite, FirstSixFromListThenFixedSlots) {
    KeyList keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back(key(i, 0x10, i + 1, 0x04 + i, 0x07));
    const Bytes expected = expectFrame(
        {{0, 0x55},  {1, 0x09},  {2, 0xA5},  {3, 0x22},  {4, 0x2C},  {8, 0x10},  {9, 1},     {10, 0x04},
         {11, 0x07}, {12, 0x10}, {13, 2},    {14, 0x05}, {15, 0x07}, {16, 0x10}, {17, 3},    {18, 0x06},
         {19, 0x07}, {20, 0x10}, {21, 4},    {22, 0x07}, {23, 0x07}, {24, 0x10}, {25, 5},    {26, 0x08},
         {27, 0x07}, {28, 0x10}, {29, 6},    {30, 0x09}, {31, 0x07}, {32, 0x21}, {33, 0x38}, {34, 0x01},
         {36, 0x21}, {37, 0x38}, {38, 0xFF}, {40, 0x21}, {41, 0xAA}, {44, 0x21}, {45, 0x61}});
    EXPECT_EQ(toBytes(buttonMapWrite(keys)), expected);
}

// The fixed slots follow one rule: the reset writes slot 9 as every other write does.
TEST(ButtonMapWrite, TheDefaultListGivesTheResetFrameByteForByte) {
    const KeyList defaults{key(0, 0x20, 0x01), key(1, 0x20, 0x02), key(2, 0x20, 0x04),
                           key(3, 0x20, 0x08), key(4, 0x20, 0x10), key(5, 0x21, 0x55)};
    const Bytes reset = toBytes(buttonMapReset());
    EXPECT_EQ(toBytes(buttonMapWrite(defaults)), reset);
    // Comparing the two builders with each other would miss an error they share, so the reset is
    // also held against literal bytes: an 8-byte header plus ten 4-byte slots, 48 in total.
    const Bytes resetHead{0x55, 0x09, 0xA5, 0x22, 0x2C, 0,    0,    0, 0x20, 0x01, 0, 0, 0x20, 0x02, 0, 0,
                          0x20, 0x04, 0,    0,    0x20, 0x08, 0,    0, 0x20, 0x10, 0, 0, 0x21, 0x55, 0, 0,
                          0x21, 0x38, 0x01, 0,    0x21, 0x38, 0xFF, 0, 0x21, 0xAA, 0, 0, 0x21, 0x61, 0, 0};
    EXPECT_EQ(Bytes(reset.begin(), reset.begin() + 48), resetHead);
    EXPECT_TRUE(std::all_of(reset.begin() + 48, reset.end(), [](std::uint8_t b) { return b == 0; }));
}

// report_rate and dpi_index go out one higher than in the record, 3 as 4 and 0 as 1, while an
// absent level stays 0 and so differs from level 0. DPI values are little-endian pairs: 800 is
// 0x0320, giving 0x20 at byte 13 and 0x03 at 14. In byte 54 wakeup_flag takes the high half and
// move_light_flag the low half. dpi_flag is accepted but has no byte.
TEST(ConfigWrite, EncodesEveryFieldAtItsByte) {
    // Limits apply before a value is cut to its width: report_rate 2147483647 gives 0xFF although
    // one is added to it, and -5 gives 0. DPI 65536 is sent as 50000, 0xC350, where plain
    // truncation would send 0.
    struct Case {
        const char* name;
        Json record;
        std::map<std::size_t, std::uint8_t> bytes; // bytes 9..54 not listed are 0
    } cases[] = {
        {"levels and first dpi",
         Json{{"report_rate", 3}, {"dpi_index", 0}, {"dpi_count", 4}, {"dpi1_value", 800}},
         {{10, 0x04}, {11, 0x04}, {12, 0x01}, {13, 0x20}, {14, 0x03}}},
        {"absent levels stay zero", Json{{"dpi_count", 6}}, {{11, 6}}},
        {"wakeup only", Json{{"wakeup_flag", 1}, {"move_light_flag", 0}}, {{54, 0x10}}},
        {"wakeup and move light", Json{{"wakeup_flag", 1}, {"move_light_flag", 1}}, {{54, 0x11}}},
        {"tail fields",
         Json{{"light_mode", 7},
              {"scroll_flag", 1},
              {"lod_value", 2},
              {"sensor_flag", 0x35},
              {"key_respond", 8},
              {"sleep_light", 10},
              {"highspeed_mode", 1},
              {"dpi_flag", 3},
              {"dpi6_value", 12000}},
         {{9, 7}, {23, 0xE0}, {24, 0x2E}, {48, 1}, {49, 2}, {50, 0x35}, {51, 8}, {52, 10}, {53, 1}}},
        // Values the bytes cannot carry saturate rather than wrap into small ones.
        {"levels at the int limit",
         Json{{"report_rate", 2147483647}, {"dpi_index", 2147483647}},
         {{10, 0xFF}, {12, 0xFF}}},
        {"negative levels", Json{{"report_rate", -5}, {"light_mode", -1}}, {{10, 0}, {9, 0}}},
        {"nibbles at the int limit",
         Json{{"wakeup_flag", 2147483647}, {"move_light_flag", 2147483647}},
         {{54, 0xFF}}},
        {"nibble overflow stays in its half",
         Json{{"wakeup_flag", 0}, {"move_light_flag", 16}},
         {{54, 0x0F}}},
        {"dpi above the cap",
         Json{{"dpi6_value", 70000}, {"dpi1_value", 65536}},
         {{13, 0x50}, {14, 0xC3}, {23, 0x50}, {24, 0xC3}}},
    };
    for (const auto& c : cases) {
        Bytes expected =
            expectFrame({{0, 0x55}, {1, 0x0F}, {2, 0xAE}, {3, 0x0A}, {4, 0x2F}, {5, 1}, {6, 1}, {7, 1}});
        for (auto [i, v] : c.bytes)
            expected[i] = v;
        EXPECT_EQ(toBytes(configWrite(MouseConfig(c.record))), expected) << c.name;
    }
}

// Bytes 13 to 15 hold dpi1 and the low byte of dpi2. If the three are all 0x00 or all 0xFF, the
// defaults replace the whole reply, and the values sent in bytes 9 and 48 do not count.
TEST(ConfigDecode, BytesThirteenToFifteenSelectDefaults) {
    const auto defaults = defaultMouseConfig();
    for (std::uint8_t fill : {0x00, 0xFF}) {
        auto cfg = decodeConfig(replyWith({{9, 5}, {13, fill}, {14, fill}, {15, fill}, {48, 1}}));
        ASSERT_TRUE(cfg);
        EXPECT_EQ(*cfg, defaults) << int(fill);
    }
    EXPECT_EQ(defaults.json().size(), 19u);
    EXPECT_EQ(defaults.get("sensor_flag"), 53);
    EXPECT_EQ(defaults.get("dpi1_value"), 800);
    EXPECT_EQ(defaults.get("move_light_flag"), 1);

    // Mixed values decode normally. dpi2 is 0x40 with a zero high byte, so 64, just above the
    // lower limit of 50 and therefore unchanged.
    auto mixed = decodeConfig(replyWith({{13, 0x20}, {14, 0x03}, {15, 0x40}}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->get("dpi1_value"), 800);
    EXPECT_EQ(mixed->get("dpi2_value"), 0x40);
}

// Byte 13 is nonzero in each case, since zeros in 13 to 15 would bring in the defaults. Decoding
// takes one off the levels, but a raw 0 differs: dpi_index stops at 0 while report_rate becomes
// -1. Raw DPI 0xEA60 is 60000 and drops to 50000; a raw 10, and the untouched 0 of dpi6, rise to
// 50. dpi_flag repeats dpi_count.
TEST(ConfigDecode, FieldRules) {
    struct Case {
        const char* name;
        Bytes reply;
        std::map<std::string, int> fields;
    } cases[] = {
        {"dpi_index from 0", replyWith({{12, 0}, {13, 1}}), {{"dpi_index", 0}}},
        {"dpi_index from 1", replyWith({{12, 1}, {13, 1}}), {{"dpi_index", 0}}},
        {"dpi_index from 4", replyWith({{12, 4}, {13, 1}}), {{"dpi_index", 3}}},
        {"report_rate from 0", replyWith({{10, 0}, {13, 1}}), {{"report_rate", -1}}},
        {"report_rate from 4", replyWith({{10, 4}, {13, 1}}), {{"report_rate", 3}}},
        {"clamp high", replyWith({{13, 0x60}, {14, 0xEA}}), {{"dpi1_value", 50000}}},
        {"clamp low", replyWith({{13, 10}}), {{"dpi1_value", 50}, {"dpi6_value", 50}}},
        {"count copied", replyWith({{11, 4}, {13, 1}}), {{"dpi_count", 4}, {"dpi_flag", 4}}},
        {"nibbles 0x10", replyWith({{54, 0x10}, {13, 1}}), {{"wakeup_flag", 1}, {"move_light_flag", 0}}},
        {"nibbles 0xA7", replyWith({{54, 0xA7}, {13, 1}}), {{"wakeup_flag", 10}, {"move_light_flag", 7}}},
        {"tail",
         replyWith({{9, 3},
                    {13, 1},
                    {23, 0xE0},
                    {24, 0x2E},
                    {48, 1},
                    {49, 2},
                    {50, 0x35},
                    {51, 8},
                    {52, 10},
                    {53, 1}}),
         {{"light_mode", 3},
          {"dpi6_value", 12000},
          {"scroll_flag", 1},
          {"lod_value", 2},
          {"sensor_flag", 0x35},
          {"key_respond", 8},
          {"sleep_light", 10},
          {"highspeed_mode", 1}}},
    };
    for (const auto& c : cases) {
        const auto cfg = decodeConfig(c.reply);
        ASSERT_TRUE(cfg) << c.name;
        EXPECT_EQ(cfg->json().size(), 19u) << c.name;
        for (const auto& [field, value] : c.fields)
            EXPECT_EQ(cfg->get(field), value) << c.name << " " << field;
    }
}

// A report is refused for a wrong marker, a wrong code or too few bytes. The button map and status
// reports have plausible DPI bytes at 13, so without the code check they would decode into a
// believable but false configuration.
TEST(ConfigDecode, OnlyAWholeConfigurationReplyDecodes) {
    Bytes shortReply = replyWith({{13, 0x20}, {14, 0x03}});
    shortReply.resize(kConfigReplyLength - 1);
    Bytes buttonMap = replyWith({{13, 0x20}, {14, 0x03}}, kButtonMapRead);
    Bytes status = replyWith({{8, 0x10}, {13, 0x20}}, 0xFA);
    const Bytes refused[] = {{}, {0xAA}, {0xAA, 0x0E, 1, 2}, shortReply, buttonMap, status, Bytes(64, 0x13)};
    for (const auto& r : refused)
        EXPECT_FALSE(decodeConfig(r)) << hexLine(r);

    // The same limit from the accepted side: exactly kConfigReplyLength bytes are enough, and the
    // 0xEE filler of a longer report has no effect.
    Bytes exact = replyWith({{13, 0x20}, {14, 0x03}});
    exact.resize(kConfigReplyLength);
    EXPECT_EQ(decodeConfig(exact)->get("dpi1_value"), 800);
    Bytes longReply = replyWith({{13, 0x20}, {14, 0x03}});
    longReply.resize(200, 0xEE);
    EXPECT_EQ(decodeConfig(longReply)->get("dpi1_value"), 800);
}

// Reads are strict, write acknowledgements loose. A read needs its own code and the full length; a
// write also takes an unmarked report, such as 64 zeros, but not an empty one, a notification or
// another command's reply. The battery report plays two parts: it answers the battery query, yet
// counts as a notification while a write waits.
TEST(ReplyMatching, EachCommandTakesOnlyItsOwnReply) {
    Bytes shortMap = replyWith({}, kButtonMapRead);
    shortMap.resize(kButtonMapReplyLength - 1);
    Bytes ack = replyWith({{2, 0xA5}}, kButtonMapWrite);
    const Bytes dpiButton = replyWith({{8, 0x10}, {9, 2}, {10, 4}}, 0xFA);
    const Bytes battery = replyWith({{8, 80}}, kBatteryQuery);
    const Bytes mouseStatus = replyWith({{8, 1}}, 0xED);
    const Bytes match = {0x13, 0xE2, 0, 0};
    struct Case {
        const char* name;
        std::uint8_t code;
        Bytes report;
        bool taken;
    } cases[] = {
        {"config reply", kConfigRead, replyWith({}), true},
        {"late button map for config", kConfigRead, replyWith({}, kButtonMapRead), false},
        {"dpi button during config read", kConfigRead, dpiButton, false},
        {"battery during config read", kConfigRead, battery, false},
        {"button map reply", kButtonMapRead, replyWith({}, kButtonMapRead), true},
        {"short button map", kButtonMapRead, shortMap, false},
        {"version reply", kVersionQuery, replyWith({}, kVersionQuery), true},
        {"bare version digits", kVersionQuery, Bytes(64, '9'), false},
        {"battery answers its query", kBatteryQuery, battery, true},
        {"write ack", kButtonMapWrite, ack, true},
        {"unmarked write ack", kConfigWrite, Bytes(64, 0x00), true},
        {"notification is no write ack", kConfigWrite, mouseStatus, false},
        {"battery is no write ack", kMacroPiece, battery, false},
        {"match is no write ack", kMacroCommit, match, false},
        {"another command's reply is no write ack", kConfigWrite, replyWith({}), false},
        {"empty", kConfigWrite, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answers(c.code, c.report), c.taken) << c.name;
    for (const Bytes& n : {dpiButton, battery, mouseStatus, match})
        EXPECT_TRUE(isNotification(n)) << hexLine(n);
    EXPECT_FALSE(isNotification(replyWith({})));
}

// The bytes survive because none of them meets a limit: raw levels 4 and 3 are lowered by one and
// raised again, and the DPI values, 800 to 12000, lie inside the clamp. A raw dpi_index of 0 would
// come back as 1.
TEST(ConfigRoundTrip, ReadThenWriteReproducesBytes) {
    Bytes reply = replyWith({});
    const std::uint8_t cfgBytes[] = {2,    4,    5,    3,    0x20, 0x03, 0x40, 0x06,
                                     0x60, 0x09, 0x80, 0x0C, 0x88, 0x13, 0xE0, 0x2E};
    std::copy(std::begin(cfgBytes), std::end(cfgBytes), reply.begin() + 9);
    reply[48] = 1, reply[49] = 2, reply[50] = 0x35, reply[51] = 8, reply[52] = 10, reply[53] = 1,
    reply[54] = 0x11;
    const auto written = configWrite(*decodeConfig(reply));
    EXPECT_TRUE(std::equal(written.begin() + 9, written.begin() + 55, reply.begin() + 9));
}

// Bytes 23 to 25 are ASCII digits judged one by one: 0x32, 0x41, 0x37 give 2.0.7, because 0x41 is
// the letter A and becomes 0. 0x2F and 0x3A sit just outside '0' to '9' and test both edges.
TEST(VersionDecode, DigitsOrZero) {
    struct Case {
        Bytes reply;
        std::string version;
    } cases[] = {
        {replyWith({{23, 0x32}, {24, 0x41}, {25, 0x37}}, kVersionQuery), "2.0.7"},
        {replyWith({{23, '1'}, {24, '0'}, {25, '1'}}, kVersionQuery), "1.0.1"},
        {{}, "0.0.0"},
        {replyWith({{23, 0x2F}, {24, 0x3A}, {25, '5'}}, kVersionQuery), "0.0.5"},
        // Digits in anything but a version reply are not a version.
        {Bytes(64, '9'), "0.0.0"},
        {replyWith({{23, '1'}, {24, '0'}, {25, '1'}}, kConfigRead), "0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeVersion(c.reply), c.version);
}

TEST(ButtonMapDecode, SixSlotsOnlyFromAButtonMapReply) {
    Bytes reply = replyWith({}, kButtonMapRead);
    // Each byte holds its own position, so an offset wrong by one shows in the value: slot 5 must
    // read 28, 29, 30 and 31.
    for (std::size_t i = 8; i < 32; ++i)
        reply[i] = static_cast<std::uint8_t>(i);
    // A seventh slot would begin here; the decoder must stop before it.
    reply[32] = 0x99;
    const auto keys = decodeButtonMap(reply);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const auto& k = (*keys)[static_cast<std::size_t>(i)];
        EXPECT_EQ(k.index(), i);
        EXPECT_EQ(k.keyValue(), i);
        EXPECT_EQ(k.keyName(), "");
        EXPECT_EQ(k.lang(), "");
        EXPECT_EQ(k.type(), 8 + 4 * i);
        EXPECT_EQ(k.code1(), 9 + 4 * i);
        EXPECT_EQ(k.code2(), 10 + 4 * i);
        EXPECT_EQ(k.code3(), 11 + 4 * i);
    }
    Bytes wrongCode = reply;
    wrongCode[1] = 0x09;
    Bytes wrongMarker = reply;
    wrongMarker[0] = 0x55;
    // Missing slots are no button map either: they would be written back as empty buttons.
    for (const Bytes& bad : {wrongCode, wrongMarker, Bytes{}, Bytes{0xAA}, Bytes{0xAA, 0x08},
                             Bytes(reply.begin(), reply.begin() + 31)})
        EXPECT_FALSE(decodeButtonMap(bad)) << hexLine(bad);
}

TEST(Dpi, ClampBounds) {
    const std::pair<int, int> cases[] = {{49, 50},       {50, 50}, {51, 51},  {50000, 50000},
                                         {50001, 50000}, {-5, 50}, {800, 800}};
    for (auto [in, out] : cases)
        EXPECT_EQ(clampDpi(in), out) << in;
}
