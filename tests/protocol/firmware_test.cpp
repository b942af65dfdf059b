/*
 * Tests the emulated mouse firmware by handing it the frames that the protocol code builds and
 * checking its replies, its memory and its state report. Replies are read in two ways: through the
 * protocol's decoders, and against bytes written out by hand, so that an error shared by encoder
 * and decoder still shows. Each test makes its own MouseFirmware and passes frames to handle,
 * which returns no value for a frame it refuses and reports problems through onProblem. The only
 * data shared between tests is one constant configuration record and its expected bytes.
 */
#include "config_memory.h"
#include "mouse_firmware.h"

#include "protocol/frames.h"
#include "protocol/macro_image.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::frame;

namespace {
// Copies the frame into a byte vector that a test can alter or shorten without touching the
// original.
Bytes data(const Frame& f) {
    return Bytes(f.begin(), f.end());
}

// Two lowercase digits for each byte and no spaces, so byte n starts at character 2n and texts of
// equal length can be compared directly.
std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string s = hexLine(bytes);
    std::erase(s, ' ');
    return s;
}

// Every stored field with a value of its own.
const MouseConfig kDistinct(Json{{"light_mode", 2},
                                 {"report_rate", 1},
                                 {"dpi_count", 4},
                                 {"dpi_index", 0},
                                 {"dpi1_value", 800},
                                 {"dpi2_value", 1600},
                                 {"dpi3_value", 2400},
                                 {"dpi4_value", 3200},
                                 {"dpi5_value", 5000},
                                 {"dpi6_value", 26000},
                                 {"scroll_flag", 1},
                                 {"lod_value", 2},
                                 {"sensor_flag", 0x35},
                                 {"key_respond", 12},
                                 {"sleep_light", 5},
                                 {"highspeed_mode", 1},
                                 {"wakeup_flag", 1},
                                 {"move_light_flag", 0}});
// Frame bytes 9 to 54 of that record, written out by hand.
const std::string kDistinctBytes = "02020401"                 // 9-12: light, rate + 1, count, index + 1
                                   "200340066009800c88139065" // 13-24: six DPI values, low byte first
                                   + std::string(23 * 2, '0') // 25-47: no field
                                   + "0102350c050110";        // 48-54; wakeup in the high nibble
} // namespace

TEST(Firmware, AnswersEveryQueryOfTheCommandTable) {
    MouseFirmware fw;
    fw.setFirmware("2.0.7");
    fw.setBattery(55, true);
    const auto version = fw.handle(0, data(versionQuery()));
    ASSERT_TRUE(version);
    EXPECT_EQ(decodeVersion(data(*version)), "2.0.7");

    const auto battery = fw.handle(0, data(batteryQuery()));
    ASSERT_TRUE(battery);
    EXPECT_EQ((*battery)[0], 0xAA);
    EXPECT_EQ((*battery)[1], 0x30);
    // Byte 8 carries the charge in percent and byte 9 the charging flag, as set by setBattery
    // above.
    EXPECT_EQ((*battery)[8], 55);
    EXPECT_EQ((*battery)[9], 1);

    const auto keys = decodeButtonMap(data(*fw.handle(0, data(buttonMapRead()))));
    ASSERT_TRUE(keys);
    EXPECT_EQ((*keys)[5].type(), 0x21);
    EXPECT_EQ((*keys)[5].code1(), 0x55);

    // Fresh memory holds the product's definition defaults.
    const auto cfg = decodeConfig(data(*fw.handle(0, data(configRead()))));
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->get("dpi1_value"), 1200);
    // The index counts from zero, so 2 means the third DPI level.
    EXPECT_EQ(cfg->get("dpi_index"), 2);
    EXPECT_EQ(cfg->get("sensor_flag"), 0);
    EXPECT_EQ(cfg->get("move_light_flag"), 0);
}

TEST(Firmware, RefusesWrongShapes) {
    MouseFirmware fw;
    std::vector<std::string> problems;
    // The handler keeps a reference to the list, which therefore has to outlive the calls to
    // handle.
    fw.onProblem = [&](const std::string& p) { problems.push_back(p); };
    Bytes badParams = data(configRead());
    badParams[4] = 0x2F;
    Bytes unknown = data(command(0x42));
    Bytes notCommand = data(configRead());
    notCommand[0] = 0xAA;
    Bytes shortFrame = data(versionQuery());
    shortFrame.resize(63);
    // Each case breaks one thing: a parameter byte, the command number, the first byte, the
    // length, the report id, and last a frame with no bytes at all, which must be refused before
    // any byte is read.
    const std::pair<std::uint8_t, Bytes> cases[] = {
        {0, badParams}, {0, unknown}, {0, notCommand}, {0, shortFrame}, {1, data(versionQuery())}, {0, {}}};
    for (const auto& [id, frame] : cases)
        EXPECT_FALSE(fw.handle(id, frame));
    // One report for each refused frame, and none of them counts as handled.
    EXPECT_EQ(problems.size(), std::size(cases));
    EXPECT_EQ(fw.commandsHandled(), 0);
}

TEST(Firmware, WritesChangeMemory) {
    MouseFirmware fw;
    KeyList keys;
    for (int i = 0; i < 6; ++i)
        keys.push_back(KeyAssignment::make(i, i, "", "", 0x10, 0, 4 + i, 0));
    ASSERT_TRUE(fw.handle(0, data(buttonMapWrite(keys))));
    // The key code was 4 + i, so slot 2 holds 6.
    EXPECT_EQ(fw.buttons()[2], (Slot{0x10, 0, 6, 0}));
    // The write carries six buttons. Slot 9 lies beyond them and has to keep its default.
    EXPECT_EQ(fw.buttons()[9], (Slot{0x21, 0x61, 0, 0}));

    const MouseConfig cfg(Json{{"dpi_count", 3}, {"dpi1_value", 400}, {"report_rate", 1}});
    ASSERT_TRUE(fw.handle(0, data(configWrite(cfg))));
    EXPECT_EQ(fw.configValue("dpi_count"), 3);
    EXPECT_EQ(decodeConfig(data(*fw.handle(0, data(configRead()))))->get("dpi1_value"), 400);
}

TEST(Firmware, MacroPiecesChecksumAndBank) {
    MouseFirmware fw;
    std::vector<std::string> problems;
    fw.onProblem = [&](const std::string& p) { problems.push_back(p); };
    const std::uint8_t payload[] = {0x44, 0x00, 0x11, 0x22};
    Frame good = macroPiece(100, payload);
    Frame bad = macroPiece(200, payload);
    // Flipping one bit makes the stored checksum disagree with the contents.
    bad[piece::kChecksum] ^= 1;
    // A bank holds 2048 bytes, so address 2052 is byte 4 of the second bank.
    Frame otherBank = macroPiece(2048 + 4, payload);
    // Four bytes from 2046 would end at 2049, past the end of the bank. The whole piece is
    // dropped, so even byte 2046, which lies inside, stays 0.
    Frame crossing = macroPiece(2046, payload);
    for (const Frame& f : {good, bad, otherBank, crossing})
        EXPECT_TRUE(fw.handle(0, data(f))); // always answered
    EXPECT_EQ(fw.area(0)[100], 0x44);
    EXPECT_EQ(fw.area(0)[103], 0x22);
    EXPECT_EQ(fw.area(0)[200], 0x00);
    EXPECT_EQ(fw.area(1)[4], 0x44);
    EXPECT_EQ(fw.area(0)[2046], 0x00);
    // The two reports belong to the wrong checksum and the crossing piece. Since every piece is
    // answered, a reply alone does not prove that it was stored.
    EXPECT_EQ(problems.size(), 2u);

    EXPECT_TRUE(fw.handle(0, data(macroCommit())));
    EXPECT_EQ(fw.macroCommits(), 1);
}

TEST(Firmware, DecodesTheMacroTableIntoTheState) {
    MouseFirmware fw;
    const Bytes image = macro::buildImage(
        {Macro(Json{{"actions", Json::array()}}),
         Macro(Json{{"actions", Json::array({Json{{"type", 3}, {"webCode", "2"}, {"action", "mousedown"}},
                                             Json{{"type", 2}, {"delay", 30}},
                                             Json{{"type", 3}, {"webCode", "2"}, {"action", "mouseup"}}})}})},
        {});
    for (const auto& f : macro::pieceFrames(image))
        ASSERT_TRUE(fw.handle(0, data(f)));
    const Json state = fw.stateJson();
    // The first macro has no actions and is left out, while the second keeps its table position 1
    // as its index.
    ASSERT_EQ(state["macros"].size(), 1u);
    EXPECT_EQ(state["macros"][0]["index"], 1);
    // The delay action does not become a record of its own: its 30 is stored with the button press
    // before it. That leaves two records from three actions.
    EXPECT_EQ(
        state["macros"][0]["records"],
        Json::parse(
            R"([{"delay":30,"kind":3,"down":true,"code":2},{"delay":2,"kind":3,"down":false,"code":2}])"));
    EXPECT_EQ(state["buttons"].size(), 10u);
    // 46 bytes of configuration at two digits each. The macro area below is one bank of 2048
    // bytes, hence 4096 digits.
    EXPECT_EQ(state["config"].get<std::string>().size(), 92u);
    EXPECT_EQ(state["macroArea"].get<std::string>().size(), 4096u);
    EXPECT_EQ(state["macroArea"].get<std::string>().substr(0, 8), "40004400");
    for (const char* m : {"macroCommits", "battery", "charging", "firmware", "connected"})
        EXPECT_TRUE(state.contains(m));
}

TEST(Firmware, NotificationsFromTheDevice) {
    MouseFirmware fw; // 6 levels, level 3 (byte 3) selected
    auto dpi = fw.pressDpiButton();
    EXPECT_EQ(dpi[0], 0xAA);
    EXPECT_EQ(dpi[1], 0xFA);
    EXPECT_EQ(dpi[8], 0x10);
    EXPECT_EQ(dpi[9], 4);
    EXPECT_EQ(dpi[10], 4);
    // Three more presses go from level 4 to 5, to 6 and round to 1.
    for (int i = 0; i < 3; ++i)
        dpi = fw.pressDpiButton();
    EXPECT_EQ(dpi[9], 1); // wrapped after level 6
    const auto light = fw.lightReport(2);
    EXPECT_EQ(light[8], 0x11);
    EXPECT_EQ(light[9], 2);
    EXPECT_EQ(fw.statusReport(1)[1], 0xED);
    EXPECT_EQ(fw.matchReport()[0], 0x13);
    EXPECT_EQ(fw.matchReport()[1], 0xE2);
}

TEST(FirmwareMemory, StoresEveryFieldAtItsOwnByte) {
    MouseFirmware fw(kDistinct);
    EXPECT_EQ(hexOf(fw.config()), kDistinctBytes);
    EXPECT_EQ(fw.stateJson()["config"], kDistinctBytes);
    // Reads every field back by name as well, which undoes offsets such as the + 1 on the rate
    // that the raw bytes contain.
    for (const auto& field : config_memory::kFields)
        EXPECT_EQ(fw.configValue(field.name), kDistinct.get(field.name)) << field.name;

    const auto reply = fw.handle(0, data(configRead()));
    ASSERT_TRUE(reply);
    // The reply is checked in three parts that cover all 64 bytes: 9 of header, 46 of
    // configuration and 9 zero bytes of padding.
    EXPECT_EQ(hexOf(std::span(*reply).first(9)), "aa0ea50b3001010100");
    EXPECT_EQ(hexOf(std::span(*reply).subspan(9, 46)), kDistinctBytes);
    EXPECT_EQ(hexOf(std::span(*reply).subspan(55)), std::string(9 * 2, '0'));
}

TEST(FirmwareMemory, MissingFieldsNibblesAndWideValues) {
    // One record and one byte to look at. The byte is numbered as in the frame, not as in the
    // memory, so that it can be compared with the layout above.
    struct Case {
        Json record;
        std::size_t byte;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {Json::object(), 10, 0x00}, // a missing biased field is stored as 0, not 1
        {Json::object(), 12, 0x00},
        {{{"wakeup_flag", 1}, {"move_light_flag", 1}}, 54, 0x11},
        {{{"wakeup_flag", 1}}, 54, 0x10},
        {{{"move_light_flag", 1}}, 54, 0x01},
        {{{"wakeup_flag", 0x1F}, {"move_light_flag", 0x12}}, 54, 0xF2}, // each keeps to its nibble
        {{{"dpi1_value", 70000}}, 13, 0x70},                            // 70000 & 0xFFFF = 0x1170
        {{{"dpi1_value", 70000}}, 14, 0x11},
        {{{"report_rate", 2147483647}}, 10, 0x00}, // wraps, no overflow
    };
    for (const auto& c : cases) {
        const MouseFirmware fw{MouseConfig(c.record)};
        // The memory begins with frame byte 9, so the number is shifted: frame byte 54 is index
        // 45.
        EXPECT_EQ(fw.config()[c.byte - config_memory::kFirstByte], c.expected)
            << c.record.dump() << " byte " << c.byte;
    }
}

// The firmware's table against the protocol's encoder and decoder: neither side is the other's copy.
TEST(FirmwareMemory, AgreesWithTheProtocolBothWays) {
    MouseFirmware fw;
    ASSERT_TRUE(fw.handle(0, data(configWrite(kDistinct))));
    EXPECT_EQ(hexOf(fw.config()), kDistinctBytes);

    const auto decoded = decodeConfig(data(*fw.handle(0, data(configRead()))));
    ASSERT_TRUE(decoded);
    // The record sets no dpi_flag. The decoder gives that field the level count, so 4 is expected
    // for both names.
    for (const auto field : MouseConfig::kFields)
        EXPECT_EQ(decoded->get(field), kDistinct.get(field == "dpi_flag" ? "dpi_count" : field)) << field;
}

TEST(FirmwareMemory, ErasedMemory) {
    const auto repeated = [](const char* byte, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += byte;
        return s;
    };
    // Runs with both fill values, as neither may be changed on the way to the host: no offset is
    // taken off and no default put in.
    for (const auto& [fill, hex] : {std::pair<std::uint8_t, const char*>{0x00, "00"}, {0xFF, "ff"}}) {
        SCOPED_TRACE(hex);
        MouseFirmware fw;
        fw.erase(fill);
        const auto config = *fw.handle(0, data(configRead()));
        EXPECT_EQ(hexOf(std::span(config).subspan(9, 46)), repeated(hex, 46));
        EXPECT_EQ(fw.stateJson()["config"], repeated(hex, 46));

        const auto map = *fw.handle(0, data(buttonMapRead()));
        EXPECT_EQ(hexOf(std::span(map).first(2)), "aa08");
        // Six buttons of four bytes each; the state report checked below lists all the slots, not
        // only these six.
        EXPECT_EQ(hexOf(std::span(map).subspan(8, 24)), repeated(hex, 24));
        const Json state = fw.stateJson();
        for (const auto& slot : state["buttons"])
            EXPECT_EQ(slot, Json::array({fill, fill, fill, fill}));

        EXPECT_EQ(fw.pressDpiButton()[note::kValue2], 1); // an erased level steps to the first
    }
}
