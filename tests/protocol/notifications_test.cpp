/*
 * Checks how raw input reports from the mouse turn into a listener name plus a JSON record. A
 * table feeds hand-built reports through the decoder and compares both results, with no value
 * meaning that the report is not a notification. A second test feeds random bytes of varying
 * length and ignores the result, so it only shows that decoding returns normally.
 */
#include "protocol/notifications.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvik;

namespace {
Bytes report(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    Bytes r(64, 0);
    for (auto [i, v] : bytes)
        r[i] = v;
    return r;
}
} // namespace

TEST(NotificationDecode, Table) {
    struct Case {
        const char* name;
        // The two DPI status values come out one lower than their raw bytes: 3 and 4 in bytes 9
        // and 10 give dpi 2 and reportRate 3, and raw zeros give -1.
        Bytes report;
        std::optional<std::string> listener;
        Json record;
    } cases[] = {
        {"dpi status", report({{0, 0xAA}, {1, 0xFA}, {8, 0x10}, {9, 3}, {10, 4}}), "statu",
         Json{{"dpi", 2}, {"reportRate", 3}}},
        {"dpi status, raw zero levels", report({{0, 0xAA}, {1, 0xFA}, {8, 0x10}}), "statu",
         Json{{"dpi", -1}, {"reportRate", -1}}},
        {"light", report({{0, 0xAA}, {1, 0xFA}, {8, 0x11}, {9, 0xFE}}), "mouse_light", Json{{"light", 254}}},
        {"other status sub-code", report({{0, 0xAA}, {1, 0xFA}, {8, 0x12}, {9, 3}}), std::nullopt, {}},
        {"battery", report({{0, 0xAA}, {1, 0x30}, {8, 77}, {9, 1}}), "battery",
         Json{{"battery", 77}, {"charge_flag", 1}}},
        {"battery out of range", report({{0, 0xAA}, {1, 0x30}, {8, 250}, {9, 9}}), "battery",
         Json{{"battery", 250}, {"charge_flag", 9}}},
        {"mouse status", report({{0, 0xAA}, {1, 0xED}, {8, 5}}), "mouse_status", Json{{"mouse_status", 5}}},
        {"match", report({{0, 0x13}, {1, 0xE2}, {8, 5}}), "match", Json::object()},
        {"match needs its marker", report({{0, 0xAA}, {1, 0xE2}}), std::nullopt, {}},
        {"command echo", report({{0, 0x55}, {1, 0x30}}), std::nullopt, {}},
        {"config reply", report({{0, 0xAA}, {1, 0x0E}}), std::nullopt, {}},
        {"empty", Bytes{}, std::nullopt, {}},
        {"one byte", Bytes{0xAA}, std::nullopt, {}},
        {"short battery", Bytes{0xAA, 0x30}, "battery", Json{{"battery", 0}, {"charge_flag", 0}}},
    };
    for (const auto& c : cases) {
        const auto n = decodeNotification(c.report);
        // Fatal on purpose, because the lines below dereference both optionals.
        ASSERT_EQ(n.has_value(), c.listener.has_value()) << c.name;
        if (!n)
            continue;
        EXPECT_EQ(n->name, *c.listener) << c.name;
        EXPECT_EQ(n->record, c.record) << c.name;
    }
}

TEST(NotificationDecode, AnyBytesAreSafe) {
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        Bytes r(static_cast<std::size_t>(rng() % 80));
        for (auto& b : r)
            b = static_cast<std::uint8_t>(rng());
        // One report in three gets the reply marker, since random first bytes would seldom reach
        // the branches behind it.
        if (r.size() > 1 && i % 3 == 0)
            r[0] = 0xAA;
        (void)decodeNotification(r);
    }
}
