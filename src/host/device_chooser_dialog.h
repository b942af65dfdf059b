#pragma once

#include "transport/hid_platform.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace orvik {

// Lists the present mouse configuration interfaces; the user ticks one or more. An interface that
// cannot be opened is shown greyed out with its problem, which points to the udev rule.
class DeviceChooserDialog : public QDialog {
    Q_OBJECT
public:
    DeviceChooserDialog(std::vector<ChooserCandidate> candidates, QWidget* parent = nullptr);

    std::vector<HidDevicePtr> chosen() const;
    QListWidget* list() const { return m_list; }
    QDialogButtonBox* buttons() const { return m_buttons; }

    // One line per candidate: name, ids and node.
    static QString describe(const HidDevice& device);
    static QString defaultProblem(const HidDevice& device);

private:
    void updateButtons();

    std::vector<ChooserCandidate> m_candidates;
    QListWidget* m_list = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// The chooser the transport layer asks; a window-modal dialog over the main window.
class NativeDeviceChooser : public DeviceChooser {
public:
    explicit NativeDeviceChooser(QWidget* window = nullptr) : m_window(window) {}
    // The window the dialog is modal to; it may be set after the chooser is handed out.
    void setWindow(QWidget* window) { m_window = window; }
    QCoro::Task<std::vector<HidDevicePtr>> choose(std::vector<ChooserCandidate> candidates) override;

    // Called with each dialog once it is open (tests answer it from here).
    std::function<void(DeviceChooserDialog&)> onOpened;

private:
    QPointer<QWidget> m_window;
};

} // namespace orvik
