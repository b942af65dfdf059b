// Stored profile and macro lists: whatever text a settings store holds (written by another version,
// edited by hand, imported) goes through the stores' loading and the operations that follow it.
// Run with -max_len of 256 KB or more so that deep nesting is within reach.

#include "fuzz_support.h"

#include "data/key_codes.h"
#include "data/key_value_store.h"
#include "protocol/macro_image.h"
#include "state/macro_store.h"
#include "state/profile_store.h"
#include "state/stored_list.h"

using namespace orvik;

namespace {

const QString kProduct = QStringLiteral("Orvik");

void readEverything(const Profile& p) {
    (void)p.name();
    (void)p.active();
    for (const auto& k : p.mouseKeys()) {
        (void)k.index();
        (void)k.keyValue();
        (void)k.keyName();
        (void)k.lang();
        (void)k.type();
        (void)k.code1();
        (void)k.code2();
        (void)k.code3();
    }
    const MouseConfig config = p.defaultConfig();
    for (std::string_view field : MouseConfig::kFields)
        (void)config.get(field);
}

void profiles(const QString& text) {
    MemoryKeyValueStore storage;
    storage.setItem(ProfileStore::storageKey(kProduct), text);
    ProfileStore store(storage);
    store.initProfiles(kProduct);
    ORVIK_FUZZ_CHECK(!store.profiles().empty());
    for (const auto& p : store.profiles())
        readEverything(p);
    readEverything(store.currentProfile());

    store.createProfile("copy", 0);
    store.activeProfile(static_cast<int>(store.profiles().size()) - 1);
    store.renameProfile(0, "renamed");
    store.delProfile(0);
    store.updateMouseConfig(0, store.profiles()[0].defaultConfig());

    // What the store wrote reads back as the list it holds.
    const ProfileList held = store.profiles();
    ProfileStore again(storage);
    again.initProfiles(kProduct);
    ORVIK_FUZZ_CHECK(again.profiles() == held);
}

void macros(const QString& text) {
    MemoryKeyValueStore storage;
    storage.setItem(MacroStore::storageKey(kProduct), text);
    MacroStore store(storage);
    const MacroList loaded = store.initMacro(kProduct);
    for (const auto& m : loaded) {
        (void)m.name();
        (void)m.type();
        for (const auto& a : m.actions()) {
            (void)a.id();
            (void)a.type();
            (void)a.webCode();
            (void)a.action();
            (void)a.delay();
        }
    }
    (void)macro::buildImage(loaded,
                            [](const std::string& web) { return usageForWebCode(std::string_view(web)); });
    if (loaded.empty())
        return;
    store.changeMacroName(0, "renamed");
    store.createMacro("new");
    (void)store.checkName("new");
    store.deleteMacro(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The store holds text; bytes that are not UTF-8 arrive as replacement characters.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    profiles(text);
    macros(text);
    return 0;
}
