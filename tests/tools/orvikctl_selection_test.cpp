// How orvikctl names devices: the selectors --device takes, the stable list order, and the text a
// terminal gets (escaped control characters, columns by display width).

#include "device_selector.h"
#include "text_output.h"

#include <gtest/gtest.h>

namespace orvik::ctl {
namespace {

// Checks how the text given to --device becomes a selector that picks positions from a sorted
// device list, and how device names are made fit for a terminal. The stub device here answers only
// with its node path and does nothing when opened or written to; entry() wraps it together with
// ids and a name. parseSelector() yields nothing, an index, an id pair or a name, inListOrder()
// sorts the entries, and matching() returns positions in that sorted list, so its input must
// already be ordered. The text tests need no device.
class NodeDevice : public HidDevice {
public:
    explicit NodeDevice(QString node) : m_node(std::move(node)) {}
    int vendorId() const override { return 0; }
    int productId() const override { return 0; }
    std::optional<QString> productName() const override { return std::nullopt; }
    std::optional<std::vector<HidCollection>> collections() const override { return std::nullopt; }
    QString nodePath() const override { return m_node; }
    bool opened() const override { return false; }
    QCoro::Task<void> open() override { co_return; }
    QCoro::Task<void> sendReport(std::uint8_t, Bytes) override { co_return; }

private:
    QString m_node;
};

// The ids and the name are set on the entry, while the stub itself reports 0 and no name, so code
// under test must read them from the entry. The address is derived from the node and so differs
// between two mice with equal ids.
HidDeviceEntry entry(int vendorId, int productId, const char* name, const char* node) {
    HidDeviceEntry e;
    e._device = std::make_shared<NodeDevice>(QString::fromUtf8(node));
    e.vendorId = vendorId;
    e.productId = productId;
    e.productName = QString::fromUtf8(name);
    e.address = QStringLiteral("random-%1").arg(QString::fromUtf8(node));
    return e;
}

TEST(DeviceSelectors, TextIsAnIndexAnIdOrAName) {
    // Empty text is its own alternative and means no restriction, which is not the same as index
    // 0.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parseSelector(QString())));
    EXPECT_EQ(std::get<int>(parseSelector(QStringLiteral("0"))), 0);
    EXPECT_EQ(std::get<int>(parseSelector(QStringLiteral(" 12 "))), 12);
    // Both halves are hexadecimal, with or without 0x, and short forms are accepted: "0x2" equals
    // 0002.
    const std::pair<const char*, std::pair<int, int>> ids[] = {
        {"a8a4:0001", {0xA8A4, 0x0001}}, {"0xA8A5:0x2", {0xA8A5, 0x0002}}, {"3837:418c", {0x3837, 0x418C}}};
    for (const auto& [text, expected] : ids) {
        const auto s = parseSelector(QString::fromUtf8(text));
        ASSERT_TRUE(std::holds_alternative<IdSelector>(s)) << text;
        EXPECT_EQ(std::get<IdSelector>(s).vendorId, expected.first) << text;
        EXPECT_EQ(std::get<IdSelector>(s).productId, expected.second) << text;
    }
    // Whatever is neither an index nor an id is taken as a name. "a8a4:00012" has five digits
    // after the colon, so it is no id, and "1x" is not a number throughout. The receiver's "2.4G"
    // prefix is dropped, so both spellings select the same device.
    const std::pair<const char*, const char*> names[] = {
        {"Orvik", "Orvik"}, {"2.4G USB DONGLE", "USB DONGLE"}, {"a8a4:00012", "a8a4:00012"}, {"1x", "1x"}};
    for (const auto& [text, expected] : names)
        EXPECT_EQ(std::get<QString>(parseSelector(QString::fromUtf8(text))), QString::fromUtf8(expected))
            << text;
}

TEST(DeviceSelectors, TheListOrderIsStableAndSelectorsPickFromIt) {
    // As a platform may enumerate them, in any order.
    const std::vector<HidDeviceEntry> present{
        entry(0xA8A5, 0x0002, "USB DONGLE", "/dev/hidraw1"), entry(0xA8A4, 0x0001, "Orvik", "/dev/hidraw7"),
        entry(0xA8A4, 0x0001, "Orvik", "/dev/hidraw2"), entry(0x3837, 0x4012, "Lumo", "/dev/hidraw9")};
    // Reversing swaps the two Orvik mice, which have equal ids. A sort without a further key could
    // then leave them in either order and make position 1 mean a different mouse.
    std::vector<HidDeviceEntry> reversed(present.rbegin(), present.rend());
    const auto ordered = inListOrder(present);
    const auto again = inListOrder(reversed);
    // Ordered by vendor id first, 3837 before A8A4 before A8A5; the two equal mice are then
    // settled by node, hidraw2 before hidraw7.
    const char* expected[] = {"/dev/hidraw9", "/dev/hidraw2", "/dev/hidraw7", "/dev/hidraw1"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ordered[i]._device->nodePath(), QString::fromUtf8(expected[i]));
        EXPECT_EQ(again[i]._device->nodePath(), QString::fromUtf8(expected[i]));
    }

    using Positions = std::vector<std::size_t>;
    EXPECT_EQ(matching(ordered, parseSelector(QString())), (Positions{0, 1, 2, 3}));
    EXPECT_EQ(matching(ordered, parseSelector(QStringLiteral("2"))), (Positions{2}));
    // Four devices have positions 0 to 3, so 4 matches nothing; that is an empty result, not an
    // exception.
    EXPECT_EQ(matching(ordered, parseSelector(QStringLiteral("4"))), Positions{});
    // A name or an id can match several devices. Both positions are returned, and choosing between
    // them is left to the caller.
    EXPECT_EQ(matching(ordered, parseSelector(QStringLiteral("Orvik"))), (Positions{1, 2}));
    EXPECT_EQ(matching(ordered, parseSelector(QStringLiteral("a8a4:0001"))), (Positions{1, 2}));
    EXPECT_EQ(matching(ordered, parseSelector(QStringLiteral("2.4G USB DONGLE"))), (Positions{3}));
    EXPECT_EQ(matching(ordered, parseSelector(QStringLiteral("orvik"))), Positions{}); // names are exact
    EXPECT_EQ(candidateText(ordered[1], 1), QStringLiteral("1  Orvik  a8a4:0001  /dev/hidraw2"));
}

TEST(TerminalText, ControlCharactersAndReorderingMarksAreEscaped) {
    // Only the control character itself is replaced: the escape byte becomes visible while "[31m"
    // stays as plain text and no longer colours anything. C2 9B is the UTF-8 form of U+009B, and
    // U+202E would reverse the text after it. That literal is split because "abc" would otherwise
    // be read as more hex digits.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Orvik"), QStringLiteral("Orvik")},
        {QStringLiteral("游戏鼠标 Bàn"), QStringLiteral("游戏鼠标 Bàn")},
        {QStringLiteral("a\x1b[31mb"), QStringLiteral("a\\x1b[31mb")},
        {QStringLiteral("line\nnext\ttab\r"), QStringLiteral("line\\x0anext\\x09tab\\x0d")},
        {QStringLiteral("del\x7f"), QStringLiteral("del\\x7f")},
        {QString::fromUtf8("c1\xc2\x9b"), QStringLiteral("c1\\x9b")},
        {QString::fromUtf8("rtl\xe2\x80\xae"
                           "abc"),
         QStringLiteral("rtl\\u{202e}abc")},
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(printable(raw), shown) << qPrintable(shown);
}

TEST(TerminalText, ColumnsAreAlignedByDisplayWidth) {
    EXPECT_EQ(displayWidth(QStringLiteral("Orvik")), 5);
    EXPECT_EQ(displayWidth(QStringLiteral("游戏鼠标")), 8);
    EXPECT_EQ(displayWidth(QStringLiteral("ＡＢ")), 4);                // full-width forms
    EXPECT_EQ(displayWidth(QString::fromUtf8("e\xcc\x81")), 1);        // a combining accent takes no column
    EXPECT_EQ(displayWidth(QString::fromUtf8("\xf0\x9f\x96\xb1")), 2); // a wide emoji (outside the BMP)

    // A column is as wide as its widest cell plus two spaces. The Chinese name is four characters
    // but eight columns, so "Orvik" gets three spaces of padding and two of gap. Padding by
    // character count would shift the ids. The last column gets no trailing spaces.
    const QStringList lines =
        alignedRows({{QStringLiteral("0"), QStringLiteral("游戏鼠标"), QStringLiteral("a8a4:0001")},
                     {QStringLiteral("1"), QStringLiteral("Orvik"), QStringLiteral("a8a4:0002")},
                     {QStringLiteral("12"), QStringLiteral("M"), QStringLiteral("last")}});
    EXPECT_EQ(lines[0], QStringLiteral("0   游戏鼠标  a8a4:0001"));
    EXPECT_EQ(lines[1], QStringLiteral("1   Orvik     a8a4:0002"));
    EXPECT_EQ(lines[2], QStringLiteral("12  M         last"));
}

} // namespace
} // namespace orvik::ctl
