/*
 * Checks the device chooser on two levels, with fake devices in place of hardware. Two tests build
 * the dialog directly from a fixed candidate list and read its rows, button state and chosen
 * devices. The last one drives the asynchronous chooser: a hook that receives the dialog queues
 * the ticking and the answer, and waiting on the coroutine runs the event loop that delivers them.
 */
#include "host/device_chooser_dialog.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>

namespace orvik {
namespace {

// Answers the queries from constructor values; opening and sending finish at once with no effect,
// so a test can hold such a device without hardware.
class FakeDevice : public HidDevice {
public:
    FakeDevice(QString name, int vid, int pid, QString node)
        : m_name(std::move(name)), m_vid(vid), m_pid(pid), m_node(std::move(node)) {}
    int vendorId() const override { return m_vid; }
    int productId() const override { return m_pid; }
    std::optional<QString> productName() const override { return m_name; }
    std::optional<std::vector<HidCollection>> collections() const override {
        return std::vector<HidCollection>{{0xFF01, 0x10}};
    }
    QString nodePath() const override { return m_node; }
    bool opened() const override { return false; }
    QCoro::Task<void> open() override { co_return; }
    QCoro::Task<void> sendReport(std::uint8_t, Bytes) override { co_return; }

private:
    QString m_name;
    int m_vid, m_pid;
    QString m_node;
};

// The order matters because the tests address rows by index: 0 and 2 are accessible, 1 is not and
// carries no problem text of its own.
std::vector<ChooserCandidate> candidates() {
    return {
        {std::make_shared<FakeDevice>("Orvik", 0xA8A4, 0x2255, "/dev/hidraw3"), true, {}},
        {std::make_shared<FakeDevice>("USB DONGLE", 0x3837, 0x1001, "/dev/hidraw5"), false, {}},
        {std::make_shared<FakeDevice>("Orvik Pro", 0xA8A5, 0x0001, "/dev/hidraw7"), true, {}},
    };
}

TEST(DeviceChooser, ListsEveryInterfaceAndGreysOutTheInaccessible) {
    DeviceChooserDialog dialog(candidates());
    QListWidget* list = dialog.list();
    ASSERT_EQ(list->count(), 3);
    // The ids print as four upper-case hex digits, so 0xA8A4 and 0x2255 read A8A4:2255.
    EXPECT_EQ(list->item(0)->text(), "Orvik  —  A8A4:2255  —  /dev/hidraw3");
    EXPECT_TRUE(list->item(0)->flags() & Qt::ItemIsEnabled);
    const QListWidgetItem* locked = list->item(1);
    EXPECT_FALSE(locked->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(locked->text().startsWith("USB DONGLE  —  3837:1001  —  /dev/hidraw5\n"));
    EXPECT_TRUE(locked->text().contains("udev rule"));
    EXPECT_EQ(locked->text().count('\n'), 1);

    QPushButton* connect = dialog.buttons()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(connect->isEnabled());
    // Item flags stop the user, not code, so the tick does land on the disabled row and the dialog
    // itself has to ignore it.
    list->item(1)->setCheckState(Qt::Checked); // a greyed-out row never counts
    EXPECT_FALSE(connect->isEnabled());
    list->item(0)->setCheckState(Qt::Checked);
    list->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(connect->isEnabled());
    const auto chosen = dialog.chosen();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->nodePath(), "/dev/hidraw3");
    EXPECT_EQ(chosen[1]->nodePath(), "/dev/hidraw7");
}

TEST(DeviceChooser, TransportProblemTextIsShownAsGiven) {
    auto c = candidates();
    c[1].problem = "Permission denied: see the udev rule";
    DeviceChooserDialog dialog(std::move(c));
    EXPECT_TRUE(dialog.list()->item(1)->text().endsWith("\nPermission denied: see the udev rule"));
}

TEST(DeviceChooser, ChooseCompletesWithTheTickedDevicesOrNothing) {
    NativeDeviceChooser chooser(nullptr);
    for (bool accept : {true, false}) {
        chooser.onOpened = [accept](DeviceChooserDialog& dialog) {
            // Queued, so the hook returns before the dialog is answered; the call is delivered by
            // the event loop that waitFor runs below.
            QMetaObject::invokeMethod(
                &dialog,
                [&dialog, accept] {
                    dialog.list()->item(2)->setCheckState(Qt::Checked);
                    accept ? dialog.accept() : dialog.reject();
                },
                Qt::QueuedConnection);
        };
        auto result = QCoro::waitFor(chooser.choose(candidates()));
        if (accept) {
            ASSERT_EQ(result.size(), 1u);
            EXPECT_EQ(result[0]->productName(), "Orvik Pro");
        } else {
            // The row is ticked on both passes, so the empty result comes from the rejection and
            // not from a lack of ticks.
            EXPECT_TRUE(result.empty());
        }
    }
}

} // namespace
} // namespace orvik
