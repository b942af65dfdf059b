/*
 * Checks how macros become a memory image and how that image is cut into frames for sending. Small
 * builders turn keys, buttons and pauses into macros; buildImage lays out an offset table, a
 * shared empty record and then four bytes per key or button event, and pieceFrames splits the
 * result into 56-byte payloads with length, offset and checksum. Expected bytes are literals, so a
 * change of layout shows up here.
 */
#include "data/key_codes.h"
#include "protocol/macro_image.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::macro;

namespace {

const UsageLookup kUsage = [](const std::string& web) { return usageForWebCode(std::string_view(web)); };

MacroAction key(const char* web, const char* action) {
    return MacroAction(Json{{"type", 1}, {"webCode", web}, {"action", action}});
}
// web is Json because button numbers are accepted both as strings, "2", and as numbers, 4.
MacroAction button(Json web, const char* action) {
    return MacroAction(Json{{"type", 3}, {"webCode", std::move(web)}, {"action", action}});
}
MacroAction pause(Json delay) {
    Json j{{"type", 2}};
    // A null delay leaves the field out, which is how a pause without a delay is tested.
    if (!delay.is_null())
        j["delay"] = std::move(delay);
    return MacroAction(j);
}
Macro macroOf(std::vector<MacroAction> actions, const char* name = "m") {
    Json list = Json::array();
    for (auto& a : actions)
        list.push_back(a.json());
    return Macro(Json{{"name", name}, {"type", 0}, {"actions", list}});
}
// Records start after 64 bytes of table, 32 two-byte entries, and the 4-byte empty record at 64.
Bytes recordsOf(const Bytes& image) {
    return Bytes(image.begin() + 68, image.end());
}

const Macro kKeyA = macroOf({key("KeyA", "keydown"), pause(50), key("KeyA", "keyup")});

} // namespace

TEST(MacroImage, SingleMacroImageAndPieces) {
    // A pause becomes the delay of the event before it. KeyA down with 50 ms gives 0x32, 0x00,
    // 0x42, 0x04: delay low byte first, then 0x40 for down plus 2 for a key, then the usage. The
    // last record has 0x80 set, and without a pause its delay is 2.
    const Bytes image = buildImage({kKeyA}, kUsage);
    Bytes expected(76, 0);
    expected[0] = 0x44;
    expected[66] = 0x80;
    const std::uint8_t records[] = {0x32, 0x00, 0x42, 0x04, 0x02, 0x00, 0x82, 0x04};
    std::copy(std::begin(records), std::end(records), expected.begin() + 68);
    EXPECT_EQ(image, expected);

    // 76 bytes make payloads of 56 and 20. Byte 3 is the low byte of length plus offset plus
    // payload: 0x38 + 0 + 0x44 = 0x7C for the first piece.
    const auto pieces = pieceFrames(image);
    ASSERT_EQ(pieces.size(), 2u);
    const Bytes head0{0x55, 0x0D, 0x00, 0x7C, 0x38, 0x00, 0x00, 0x00};
    const Bytes head1{0x55, 0x0D, 0x00, 0xCC, 0x14, 0x38, 0x00, 0x00};
    EXPECT_EQ(Bytes(pieces[0].begin(), pieces[0].begin() + 8), head0);
    EXPECT_EQ(Bytes(pieces[1].begin(), pieces[1].begin() + 8), head1);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 56, pieces[0].begin() + 8));
    EXPECT_TRUE(std::equal(image.begin() + 56, image.end(), pieces[1].begin() + 8));
    EXPECT_TRUE(std::all_of(pieces[1].begin() + 28, pieces[1].end(), [](auto b) { return b == 0; }));
}

TEST(MacroImage, OffsetTableEntries) {
    // A macro without events, empty or just a pause, points to the shared record at 0x40. Equal
    // macros are stored twice: the second starts at 68 + 8 = 0x4C.
    const Bytes image = buildImage({macroOf({}), kKeyA, macroOf({pause(5)}), kKeyA}, kUsage);
    const Bytes table(image.begin(), image.begin() + 10);
    EXPECT_EQ(table, (Bytes{0x40, 0x00, 0x44, 0x00, 0x40, 0x00, 0x4C, 0x00, 0x00, 0x00}));
    EXPECT_EQ(image.size(), 68u + 16u);
}

// Modifiers use kind 1 with a bit as value, mouse buttons kind 3. Consecutive pauses add up, a
// missing or zero delay counts as 10, and a pause before the first event is dropped: 10 + 5 gives
// 0x0F. The sum saturates at the int limits before its low 16 bits are taken, so 70000 gives
// 0x1170 but twice 2000000000 gives 0xFFFF. Button 7 falls back to the value of button 0.
TEST(MacroImage, RecordEncodingCases) {
    struct Case {
        const char* name;
        Macro macro;
        Bytes records;
    } cases[] = {
        {"shift and right button",
         macroOf({key("ShiftLeft", "keydown"), button("2", "mousedown"), pause(0), button("2", "mouseup"),
                  key("ShiftLeft", "keyup")}),
         {0x02, 0x00, 0x41, 0x02, 0x0A, 0x00, 0x43, 0x02, 0x02, 0x00, 0x03, 0x02, 0x02, 0x00, 0x81, 0x02}},
        {"empty key name", macroOf({key("", "keydown")}), {0x02, 0x00, 0xC2, 0x00}},
        {"unknown key name", macroOf({key("Fn", "keyup")}), {0x02, 0x00, 0x82, 0x00}},
        {"long delay", macroOf({key("KeyB", "keydown"), pause(70000)}), {0x70, 0x11, 0xC2, 0x05}},
        {"delays beyond int saturate before the low 16 bits are taken",
         macroOf({key("KeyB", "keydown"), pause(2000000000), pause(2000000000), key("KeyB", "keyup"),
                  pause(-2000000000), pause(-2000000000), key("KeyC", "keydown"), pause(1e10)}),
         {0xFF, 0xFF, 0x42, 0x05, 0x00, 0x00, 0x02, 0x05, 0xFF, 0xFF, 0xC2, 0x06}},
        {"delays add up, missing delay is 10",
         macroOf({pause(100), key("KeyB", "keydown"), pause(Json()), pause(5)}),
         {0x0F, 0x00, 0xC2, 0x05}},
        {"right gui and numeric button",
         macroOf({key("MetaRight", "keydown"), button(4, "mousedown"), button(7, "mouseup")}),
         {0x02, 0x00, 0x41, 0x80, 0x02, 0x00, 0x43, 0x10, 0x02, 0x00, 0x83, 0x01}},
        {"button numbers",
         macroOf({button("0", "mousedown"), button("1", "mousedown"), button("3", "mousedown")}),
         {0x02, 0x00, 0x43, 0x01, 0x02, 0x00, 0x43, 0x04, 0x02, 0x00, 0xC3, 0x08}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordsOf(buildImage({c.macro}, kUsage)), c.records) << c.name;
}

TEST(MacroImage, EmptyLibraryIsTwoPieces) {
    const Bytes image = buildImage({}, kUsage);
    ASSERT_EQ(image.size(), 68u);
    const auto pieces = pieceFrames(image);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0][4], 56);
    EXPECT_EQ(pieces[1][4], 12);
    EXPECT_EQ(pieces[1][5], 56);
    // 12 + 56 + the empty record's 0x80
    EXPECT_EQ(pieces[1][3], (12 + 56 + 0x80) & 0xFF);
    EXPECT_EQ(pieces[1][8 + 10], 0x80);
}

TEST(MacroImage, PieceCountAndBankOffsets) {
    // 495 records fill the bank exactly: 68 + 4 * 495 = 2048 bytes, 37 pieces.
    std::vector<MacroAction> actions(495, key("KeyC", "keydown"));
    const Bytes image = buildImage({macroOf(actions)}, kUsage);
    EXPECT_EQ(image.size(), kBankSize);
    const auto pieces = pieceFrames(image, 1);
    ASSERT_EQ(pieces.size(), 37u);
    const auto& last = pieces.back();
    EXPECT_EQ(last[4], 2048 - 36 * 56);
    const unsigned offset = last[5] | (last[6] << 8);
    // Offsets count from bank 0, so bank 1 starts at 2048, and the last piece, 32 bytes long, lies
    // 36 * 56 further on.
    EXPECT_EQ(offset, 2048u + 36u * 56u);
    EXPECT_EQ(pieces.front()[5], 0x00);
    EXPECT_EQ(pieces.front()[6], 0x08);
    for (const auto& p : pieces) {
        const std::size_t len = p[4];
        unsigned sum = len + p[5] + p[6] + p[7];
        for (std::size_t i = 0; i < len; ++i)
            sum += p[8 + i];
        EXPECT_EQ(p[3], sum & 0xFF);
    }
}

TEST(MacroImage, LibraryBeyondThirtyTwoUsesTheTable) {
    MacroList lib(33, kKeyA);
    const Bytes image = buildImage(lib, kUsage);
    EXPECT_EQ(image.size(), 68u + 32u * 8u); // the 33rd macro has no table entry to reach it
    // Entry 31, the last in the table, sits at bytes 62 and 63; 316 is 0x013C, so 0x3C is expected
    // here.
    EXPECT_EQ(image[62], (68 + 31 * 8) & 0xFF);
}

TEST(MacroImage, NameAndTypeAreIgnored) {
    Macro other = kKeyA;
    other.set("name", "different");
    other.set("type", 4);
    EXPECT_EQ(buildImage({other}, kUsage), buildImage({kKeyA}, kUsage));
}
