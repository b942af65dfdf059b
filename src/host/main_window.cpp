#include "host/main_window.h"

#include "host/app_config.h"
#include "host/bundle_scheme_handler.h"
#include "host/host_log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QNativeGestureEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>

namespace orvik {

bool isExternalScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto") ||
           s == QLatin1String("tel");
}

namespace {

// Stand-in for a new window: catches the first address it is sent to and hands it on.
class LinkCatcherPage : public QWebEnginePage {
public:
    LinkCatcherPage(QWebEngineProfile* profile, WebPage* owner)
        : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!m_done) {
            m_done = true;
            if (isExternalScheme(url))
                Q_EMIT m_owner->externalOpenRequested(url);
            deleteLater();
        }
        return false;
    }

private:
    WebPage* m_owner;
    bool m_done = false;
};

} // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isBundleUrl(url)) {
        if (isMainFrame)
            Q_EMIT documentStarting(url);
        return true;
    }
    if (!isMainFrame && (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data")))
        return true;
    // The bridge can rewrite the mouse, so no other origin is ever shown; a clicked web or mail
    // link goes to the system's handler instead.
    if (isMainFrame && type == NavigationTypeLinkClicked && isExternalScheme(url))
        Q_EMIT externalOpenRequested(url);
    else
        qCInfo(lcHost) << "navigation refused:" << url.toDisplayString();
    return false;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    // Links with target "_blank" or clicked with Ctrl or Shift end here.
    return new LinkCatcherPage(profile(), this);
}

MainWindow::MainWindow(QWebEngineProfile* profile, PageObjectsFactory factory, QWidget* parent)
    : QWidget(parent), m_factory(std::move(factory)) {
    setObjectName(config::windowLabel);
    setWindowTitle(config::windowTitle);
    resize(config::windowWidth, config::windowHeight);

    openExternal = [](const QUrl& url) {
        if (!QDesktopServices::openUrl(url))
            qCWarning(lcHost) << "no handler opened" << url.toDisplayString();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    m_page = new WebPage(profile, m_view);
    m_view->setPage(m_page);
    layout->addWidget(m_view);

    connect(m_page, &WebPage::documentStarting, this, &MainWindow::startPage);
    connect(m_page, &WebPage::externalOpenRequested, this, [this](const QUrl& url) {
        if (openExternal)
            openExternal(url);
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        // Error pages and anything else that is not ours never see the bridge.
        if (!isBundleUrl(url) && m_page->webChannel()) {
            m_page->setWebChannel(nullptr);
            delete m_scope;
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                // A dead renderer leaves a grey window for good; start the interface again,
                // with fresh page objects through the usual page start.
                qCWarning(lcHost) << "the page's render process ended (status" << int(status) << ", code"
                                  << exitCode << "); loading the interface again";
                m_page->setWebChannel(nullptr);
                delete m_scope;
                Q_EMIT renderProcessRestarting();
                QMetaObject::invokeMethod(
                    this, [this] { load(bundleUrl(QStringLiteral("index.html"))); }, Qt::QueuedConnection);
            });
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    // The page must go before its profile, which its owner deletes after us.
    delete m_view;
    delete m_scope;
}

void MainWindow::load(const QUrl& url) {
    m_page->load(url);
}

void MainWindow::startPage(const QUrl& url) {
    // The old page's objects go first: their teardown (a monitor stopped, listeners removed)
    // must not undo what the new page's objects set up.
    m_page->setWebChannel(nullptr);
    delete m_scope;
    auto* scope = new QObject(this);
    scope->setObjectName(QStringLiteral("pageScope"));
    auto* channel = new QWebChannel(scope);
    // View models already fold a turn's changes into one snapshot; the channel's own 50 ms batching
    // would only delay it (a recorded key would wait for it before its chip is drawn).
    channel->setPropertyUpdateInterval(0);
    if (m_factory) {
        for (const auto& [name, object] : m_factory(url, scope))
            channel->registerObject(name, object);
    }
    m_page->setWebChannel(channel);
    m_scope = scope;
    Q_EMIT pageObjectsChanged();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeHides) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Page zoom stays at 100 %: Ctrl+wheel and pinch never reach the web view.
    const bool zoomWheel = event->type() == QEvent::Wheel &&
                           (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier);
    const bool pinch = event->type() == QEvent::NativeGesture &&
                       static_cast<QNativeGestureEvent*>(event)->gestureType() == Qt::ZoomNativeGesture;
    if ((zoomWheel || pinch) && watched->isWidgetType() &&
        (watched == m_view || m_view->isAncestorOf(static_cast<QWidget*>(watched))))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace orvik
