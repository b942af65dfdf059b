// Product definition files: the loader on any file text, then the summary the device context takes.

#include "fuzz_support.h"

#include "data/device_definition.h"

using namespace orvik;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    // A fresh loader each time: its cache would otherwise answer every later input.
    DefinitionLoader loader([&](const QString&) -> std::optional<QByteArray> { return file; });
    const auto loaded =
        loader.load({QStringLiteral("Orvik"), QStringLiteral("Orvik"), QStringLiteral("fuzzed")});
    ORVIK_FUZZ_CHECK(loaded.ok() != !loaded.error.isEmpty());
    if (!loaded.ok())
        return 0;
    const auto result = summarizeDefinition(*loaded.definition);
    ORVIK_FUZZ_CHECK(result.ok() != !result.error.isEmpty());
    if (!result.ok())
        return 0;
    const DefinitionSummary& s = *result.summary;
    for (const auto& k : s.keys) {
        (void)k.keyValue();
        (void)k.keyName();
        (void)k.type();
    }
    for (std::string_view field : MouseConfig::kFields)
        (void)s.config.get(field);
    (void)s.keysLayoutJson.dump();
    (void)s.dpiJson.dump();
    (void)s.dpiConfigJson.dump();
    return 0;
}
