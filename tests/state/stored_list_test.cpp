// The stored lists both stores read and write: what reads as nothing stored, what is unreadable and
// kept aside under a backup key, the nesting limit, and text written back as it was read.

#include "state/stored_list.h"

#include "log_capture.h"
#include "recording_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvik {
namespace {

using test::LogCapture;
using test::RecordingStore;

const QString kKey = QStringLiteral("vk_mouse_profiles_Orvik M1");
const QString kBackup = QLatin1String(kUnreadablePrefix) + kKey;

// A list of one record whose unknown member nests `depth` levels below the list and the record.
std::string deepRecordList(int depth) {
    const auto n = static_cast<std::size_t>(depth);
    return R"([{"name":"deep","x":)" + std::string(n, '[') + std::string(n, ']') + "}]";
}

TEST(StoredList, WhatReadsAsNothingStoredAndWhatIsKeptAside) {
    enum class Read { Nothing, Unreadable, Records };
    struct Case {
        std::optional<std::string> stored; // absent when nullopt
        Read read;
        std::size_t records = 0;
        const char* why = nullptr; // part of the warning for unreadable text
    };
    const Case cases[] = {
        // JavaScript-false values count as nothing stored.
        {std::nullopt, Read::Nothing},
        {"null", Read::Nothing},
        {"false", Read::Nothing},
        {"0", Read::Nothing},
        {"\"\"", Read::Nothing},
        // Not JSON.
        {R"([{"name":"half)", Read::Unreadable, 0, "is not readable JSON"},
        {R"([{"name":"cut off","active":tr)", Read::Unreadable, 0, "is not readable JSON"},
        {"not json at all", Read::Unreadable, 0, "is not readable JSON"},
        // JSON, but not an array of objects.
        {R"({"name":"an object"})", Read::Unreadable, 0, "is not a JSON array of objects"},
        {"[[]]", Read::Unreadable, 0, "is not a JSON array of objects"},
        {"[1,2]", Read::Unreadable, 0, "is not a JSON array of objects"},
        {R"([{"name":"a"},"b"])", Read::Unreadable, 0, "is not a JSON array of objects"},
        {"7", Read::Unreadable, 0, "is not a JSON array of objects"},
        {"42", Read::Unreadable, 0, "is not a JSON array of objects"},
        {R"("text")", Read::Unreadable, 0, "is not a JSON array of objects"},
        {"true", Read::Unreadable, 0, "is not a JSON array of objects"},
        // The list and the record are two levels; 62 more reach the limit.
        {deepRecordList(62), Read::Records, 1},
        {deepRecordList(63), Read::Unreadable, 0, "nested deeper than 64 levels"},
        {deepRecordList(100000), Read::Unreadable, 0, "nested deeper than 64 levels"},
        // An empty list is read; what a store makes of it is its own rule.
        {"[]", Read::Records, 0},
        {R"([{"name":"a"},{}])", Read::Records, 2},
    };
    for (const Case& c : cases) {
        const std::string shown = c.stored ? c.stored->substr(0, 40) : std::string("absent");
        SCOPED_TRACE(shown);
        RecordingStore storage;
        if (c.stored)
            storage.setItem(kKey, QString::fromStdString(*c.stored));
        storage.writes = 0;
        LogCapture log;
        const auto read = readStoredList(storage, kKey);

        EXPECT_EQ(read.has_value(), c.read == Read::Records);
        if (read) {
            EXPECT_EQ(read->size(), c.records);
        }
        if (c.read == Read::Unreadable) {
            EXPECT_EQ(storage.text(kBackup), QString::fromStdString(*c.stored));
            EXPECT_FALSE(storage.getItem(kKey).has_value());
            ASSERT_EQ(log.warnings().size(), 1);
            EXPECT_TRUE(log.warnings()[0].contains(QLatin1String(c.why))) << log.warnings()[0].toStdString();
        } else {
            EXPECT_EQ(storage.writes, 0);
            EXPECT_FALSE(storage.getItem(kBackup).has_value());
            EXPECT_TRUE(log.warnings().isEmpty());
        }
    }
}

TEST(StoredList, EarlierUnreadableTextIsNotOverwritten) {
    MemoryKeyValueStore storage;
    LogCapture log;
    for (const char* text : {"first{", "second{", "first{"}) {
        storage.setItem(kKey, QString::fromLatin1(text));
        EXPECT_FALSE(readStoredList(storage, kKey).has_value());
    }
    EXPECT_EQ(storage.getItem(kBackup), QStringLiteral("first{"));
    EXPECT_EQ(storage.getItem(QStringLiteral("~unreadable-2:") + kKey), QStringLiteral("second{"));
    EXPECT_EQ(storage.keys().size(), 2);
    EXPECT_EQ(log.warnings().size(), 3);
}

// Member order, unknown and absent members, non-ASCII text and integers written as text all come
// back as they were: a list read and written again is the stored text.
TEST(StoredList, ReadAndWrittenAgainIsTheStoredText) {
    const char* const cases[] = {
        R"([{"active":false,"name":"Büro 办公","extra":{"nested":[1,"two",null]},"mouseKeys":[]},)"
        R"({"name":"😀","defaultConfig":{"dpi1_value":"400","report_rate":1}}])",
        R"([{"name":"Combo 连招","type":2,"actions":[{"id":"a","type":3,"webCode":2,"x":1}],"colour":"red"}])",
        "[]",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        MemoryKeyValueStore storage;
        storage.setItem(kKey, QString::fromUtf8(text));
        const auto read = readStoredList(storage, kKey);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(serializeList(*read), QString::fromUtf8(text));
    }
}

// Text that is not UTF-8 in a record is replaced when written, never thrown.
TEST(StoredList, BadUtf8IsReplacedWhenWritten) {
    const Json record{{"name", std::string("bad \xC3 byte")}};
    EXPECT_EQ(serializeList({record}), QString::fromUtf8("[{\"name\":\"bad \xEF\xBF\xBD byte\"}]"));
}

} // namespace
} // namespace orvik
