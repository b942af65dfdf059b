#pragma once

// The mouse's firmware as a state machine: one handler per command code, each checking the
// frame's size and fixed bytes. Used in-process by tests and benchmarks and by orvik-virtual-mouse.

#include "config_memory.h"
#include "data/records.h"
#include "protocol/frames.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvik {

class MouseFirmware {
public:
    using Area = std::array<std::uint8_t, 2048>;
    using Slots = std::array<frame::Slot, frame::kWriteSlots>;
    using ConfigBytes = config_memory::Bytes; // frame bytes 9 to 54

    // Fresh memory: the reset button map and the given configuration record.
    explicit MouseFirmware(const MouseConfig& initialConfig = productDefaults());

    // Erased memory: every configuration byte and button slot byte set to `fill` (0x00 or 0xFF).
    void erase(std::uint8_t fill);

    // The listed product's default configuration, as its definition file gives it.
    static MouseConfig productDefaults();

    // One output report (data bytes; reportId must be 0). The reply, or nothing (unknown or bad command).
    std::optional<frame::Frame> handle(std::uint8_t reportId, const Bytes& data);

    // Notifications the mouse can send. The DPI button steps the current level and reports it.
    frame::Frame pressDpiButton();
    frame::Frame lightReport(int mode);
    frame::Frame batteryReport() const;
    frame::Frame statusReport(int status) const;
    frame::Frame matchReport() const;

    void setBattery(int level, bool charging);
    void setFirmware(const std::string& version); // "X.Y.Z", each a digit
    void setConnected(bool connected) { m_connected = connected; }

    const Slots& buttons() const { return m_buttons; }
    const ConfigBytes& config() const { return m_config; }
    // A field as the mouse holds it (bias removed); 0 for a name it has no place for.
    int configValue(std::string_view field) const { return config_memory::read(m_config, field).value_or(0); }
    const Area& area(int bank = 0) const;
    int macroCommits() const { return m_commits; }
    int battery() const { return m_battery; }
    bool charging() const { return m_charging; }
    const std::string& firmware() const { return m_firmware; }
    bool connected() const { return m_connected; }
    int commandsHandled() const { return m_handled; }

    // Macro table of a bank: for each non-empty entry, its records.
    struct Record {
        int delay = 0, kind = 0;
        bool down = false;
        int code = 0;
    };
    std::vector<std::pair<int, std::vector<Record>>> decodedMacros(int bank = 0) const;

    // The state file's content.
    Json stateJson() const;

    // Why a frame was refused or ignored; for the log.
    std::function<void(const std::string&)> onProblem;

private:
    using Handler = std::optional<frame::Frame> (MouseFirmware::*)(const frame::Frame&);
    struct Command {
        Handler handler;
        std::vector<std::uint8_t> params; // fixed bytes from byte 2
    };
    static const std::map<std::uint8_t, Command>& table();

    std::optional<frame::Frame> onVersion(const frame::Frame& f);
    std::optional<frame::Frame> onButtonMapRead(const frame::Frame& f);
    std::optional<frame::Frame> onButtonMapWrite(const frame::Frame& f);
    std::optional<frame::Frame> onMacroPiece(const frame::Frame& f);
    std::optional<frame::Frame> onConfigRead(const frame::Frame& f);
    std::optional<frame::Frame> onConfigWrite(const frame::Frame& f);
    std::optional<frame::Frame> onMacroCommit(const frame::Frame& f);
    std::optional<frame::Frame> onBattery(const frame::Frame& f);

    frame::Frame reply(const frame::Frame& f, std::size_t echo) const;
    void problem(const std::string& what) const;

    Slots m_buttons{};
    ConfigBytes m_config{};
    std::map<int, Area> m_banks;
    int m_commits = 0;
    int m_battery = 80;
    bool m_charging = false;
    std::string m_firmware = "1.0.1";
    bool m_connected = true;
    int m_handled = 0;
};

} // namespace orvik
