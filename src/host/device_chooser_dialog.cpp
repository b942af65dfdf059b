/*
 * Shows the candidates in a dialog and wraps that dialog in a coroutine yielding the ticked
 * devices. Each list row stores the index of its candidate, which leads from a tick back to a
 * device, and the row's flags decide whether it can count at all. Every change of a row recomputes
 * the choice to switch the Connect button. The coroutine opens the dialog, waits for it to finish,
 * reads the choice and only then schedules its deletion.
 */
#include "host/device_chooser_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvik {

namespace {
constexpr int candidateRole = Qt::UserRole + 1;

QString hex4(int id) {
    // A negative id means unknown and prints as question marks; 171 becomes "00AB".
    return id < 0 ? QStringLiteral("????") : QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QString DeviceChooserDialog::describe(const HidDevice& device) {
    const QString name = device.productName().value_or(QString());
    // One call with all the arguments replaces the markers in a single pass, so a product name
    // that contains "%2" is shown as it is.
    return QStringLiteral("%1  —  %2:%3  —  %4")
        .arg(name.isEmpty() ? QStringLiteral("(no name)") : name, hex4(device.vendorId()),
             hex4(device.productId()), device.nodePath());
}

QString DeviceChooserDialog::defaultProblem(const HidDevice& device) {
    return QStringLiteral("No permission to open %1: install the Driver-Orvik udev rule "
                          "(/usr/lib/udev/rules.d), then unplug and replug the mouse.")
        .arg(device.nodePath());
}

DeviceChooserDialog::DeviceChooserDialog(std::vector<ChooserCandidate> candidates, QWidget* parent)
    : QDialog(parent), m_candidates(std::move(candidates)) {
    setWindowTitle(QStringLiteral("Choose a mouse"));
    setObjectName(QStringLiteral("deviceChooser"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        m_candidates.empty() ? QStringLiteral("No mouse configuration interface is present. Plug the mouse "
                                              "or its receiver in.")
                             : QStringLiteral("Mouse configuration interfaces present:"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMinimumWidth(520);
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        const auto& candidate = m_candidates[i];
        QString text = describe(*candidate.device);
        auto* item = new QListWidgetItem(m_list);
        // The index stays valid because m_candidates is not changed after construction.
        item->setData(candidateRole, int(i));
        if (candidate.accessible) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        } else {
            const QString problem =
                candidate.problem.isEmpty() ? defaultProblem(*candidate.device) : candidate.problem;
            text += QLatin1Char('\n') + problem;
            item->setFlags(Qt::ItemIsUserCheckable); // shown, but neither enabled nor tickable
            item->setCheckState(Qt::Unchecked);
            item->setToolTip(problem);
        }
        item->setText(text);
    }
    m_list->setVisible(!m_candidates.empty());
    layout->addWidget(m_list);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Connect"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the rows are filled and the buttons exist, because updateButtons()
    // dereferences m_buttons.
    connect(m_list, &QListWidget::itemChanged, this, &DeviceChooserDialog::updateButtons);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // A double click ticks the row before accepting, since the choice is read from the ticks
        // afterwards. Rows ticked earlier stay in the choice.
        if (item->flags() & Qt::ItemIsEnabled) {
            item->setCheckState(Qt::Checked);
            accept();
        }
    });
    // No row starts ticked, so Connect starts disabled.
    updateButtons();
}

std::vector<HidDevicePtr> DeviceChooserDialog::chosen() const {
    std::vector<HidDevicePtr> out;
    for (int row = 0; row < m_list->count(); ++row) {
        const auto* item = m_list->item(row);
        if ((item->flags() & Qt::ItemIsEnabled) && item->checkState() == Qt::Checked)
            out.push_back(m_candidates[std::size_t(item->data(candidateRole).toInt())].device);
    }
    return out;
}

void DeviceChooserDialog::updateButtons() {
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!chosen().empty());
}

QCoro::Task<std::vector<HidDevicePtr>> NativeDeviceChooser::choose(std::vector<ChooserCandidate> candidates) {
    // The dialog is a child of the window and may be destroyed with it during the wait; the
    // guarded pointer then becomes null.
    QPointer<DeviceChooserDialog> dialog = new DeviceChooserDialog(std::move(candidates), m_window);
    // The dialog must survive closing, because its result and ticks are read afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    if (onOpened)
        onOpened(*dialog);
    // The callback may already have closed the dialog. Its finished signal would then be in the
    // past, and waiting for it would never resume.
    if (dialog && dialog->isVisible())
        co_await qCoro(dialog.data(), &QDialog::finished);
    std::vector<HidDevicePtr> result;
    if (dialog) {
        if (dialog->result() == QDialog::Accepted)
            result = dialog->chosen();
        // Deferred, since the coroutine may be resuming from inside the dialog's own finished
        // signal.
        dialog->deleteLater();
    }
    co_return result;
}

} // namespace orvik
