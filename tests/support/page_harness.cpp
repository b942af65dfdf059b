/*
 * Drives a page in a QWebEngineView for gtest tests. Scripts go through poll(), which asks until a
 * reply is accepted or time runs out; mouse and key events go to the widget input() picks.
 * withQuery() puts the same JavaScript finder in front of element scripts, so text, counts,
 * visibility and click points follow one set of matching rules. drag() combines mouse events with
 * a DevTools session, and the accessibility check runs axe-core in a script world of its own.
 * prepareWebEngine() sets environment variables, so it has to run before the web engine starts.
 * PageWindow builds the profile, window and harness together.
 */
#include "page_harness.h"

#include "devtools_session.h"
#include "test_support.h"

#include "host/bundle_scheme_handler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvik::test {

namespace {

// The innermost live harness. Harnesses form a chain through m_previous, and a failure screenshot
// is taken from this one.
PageHarness* g_current = nullptr;

// A null or undefined reply converts to false, so poll() keeps asking instead of accepting it.
bool truthy(const QVariant& value) {
    return value.toBool();
}
// For polls where getting a reply is enough, whatever its value, undefined included.
bool anyReply(const QVariant&) {
    return true;
}

// Finds elements for a query (see page_harness.h) as __orvikFind(query).
const char kQueries[] = R"JS(
const __orvikCollapse = (s) => (s || '').replace(/\s+/g, ' ').trim();
const __orvikRendered = (e) => e.getClientRects().length > 0 && !e.closest('[hidden], [aria-hidden="true"]');
const __orvikRole = (e) => {
  const explicit = (e.getAttribute('role') || '').trim().split(/\s+/)[0];
  if (explicit) return explicit;
  const sectioned = () => !!e.parentElement && !!e.parentElement.closest('article, aside, main, nav, section');
  switch (e.localName) {
    case 'button': case 'summary': return 'button';
    case 'a': case 'area': return e.hasAttribute('href') ? 'link' : '';
    case 'img': return e.getAttribute('alt') === '' ? 'presentation' : 'img';
    case 'main': return 'main';
    case 'nav': return 'navigation';
    case 'aside': return 'complementary';
    case 'header': return sectioned() ? '' : 'banner';
    case 'footer': return sectioned() ? '' : 'contentinfo';
    case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6': return 'heading';
    case 'ul': case 'ol': return 'list';
    case 'li': return 'listitem';
    case 'dialog': return 'dialog';
    case 'form': return 'form';
    case 'table': return 'table';
    case 'progress': return 'progressbar';
    case 'textarea': return 'textbox';
    case 'select': return e.multiple || e.size > 1 ? 'listbox' : 'combobox';
    case 'option': return 'option';
    case 'input': {
      const byType = { checkbox: 'checkbox', radio: 'radio', range: 'slider', button: 'button', submit: 'button',
                       reset: 'button', search: 'searchbox', number: 'spinbutton' };
      const type = (e.getAttribute('type') || 'text').toLowerCase();
      return byType[type] || (['text', 'email', 'tel', 'url'].includes(type) ? 'textbox' : '');
    }
    default: return '';
  }
};
const __orvikContentText = (n) => {
  if (n.nodeType === Node.TEXT_NODE) return n.data;
  if (n.nodeType !== Node.ELEMENT_NODE || n.hidden || n.getAttribute('aria-hidden') === 'true') return '';
  if (['script', 'style', 'template'].includes(n.localName)) return '';
  if (n.getAttribute('aria-label')) return ` ${n.getAttribute('aria-label')} `;
  if (n.localName === 'img') return ` ${n.getAttribute('alt') || ''} `;
  return ` ${[...n.childNodes].map(__orvikContentText).join('')} `;
};
const __orvikName = (e) => {
  if (e.getAttribute('aria-label')) return __orvikCollapse(e.getAttribute('aria-label'));
  const by = e.getAttribute('aria-labelledby');
  if (by) return __orvikCollapse(by.split(/\s+/).map((id) => {
    const t = document.getElementById(id);
    return t ? __orvikContentText(t) : '';
  }).join(' '));
  if (e.localName === 'img') return __orvikCollapse(e.getAttribute('alt') || e.title);
  if (e.labels && e.labels.length) return __orvikCollapse([...e.labels].map(__orvikContentText).join(' '));
  return __orvikCollapse(__orvikContentText(e)) || __orvikCollapse(e.title);
};
const __orvikFind = (query) => {
  let m = /^role=([\w-]+)(?:\[name(\*?)="(.*)"\])?$/s.exec(query);
  if (m) {
    const [, role, contains, name] = m;
    return [...document.querySelectorAll('*')].filter((e) => __orvikRole(e) === role && __orvikRendered(e) &&
      (name === undefined || (contains ? __orvikName(e).includes(name) : __orvikName(e) === name)));
  }
  m = /^text=(.*)$/s.exec(query);
  if (m) {
    const want = __orvikCollapse(m[1]);
    return [...document.querySelectorAll('body *')].filter((e) => __orvikCollapse(e.textContent) === want &&
      ![...e.children].some((c) => __orvikCollapse(c.textContent) === want));
  }
  return [...document.querySelectorAll(query)];
};
const __orvikDescribe = (e) => e.localName + (e.id ? `#${e.id}` : '') +
  [...e.classList].map((c) => `.${c}`).join('');
)JS";

// A script expression for the text, quoted as JSON whatever quotes it holds.
QString scriptText(const QString& text) {
    // A JSON document holds an array or an object at its top, not a bare string, so the text is
    // wrapped in an array and [0] takes it out again: a"b becomes ["a\"b"][0].
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(quoted) + QStringLiteral("[0]");
}

// The script run with the query helpers and `query` bound to the (quoted) query.
QString withQuery(const QString& query, const QString& body) {
    // The arrow function keeps the helper constants out of the page's global scope, where
    // declaring them a second time would throw; the body therefore has to return its value. The
    // arg() call with three arguments replaces them in one pass, so a %1 inside the query stays as
    // it is.
    return QStringLiteral("(() => {\n%1\nconst query = %2;\n%3\n})()")
        .arg(QString::fromUtf8(kQueries), scriptText(query), body);
}

// Binds to port 0, which makes the system choose a free port, then reads the choice back and
// closes the socket so that the web engine can listen there.
std::optional<int> freeLocalPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays empty if either bind or getsockname fails; the socket is closed in both cases.
    std::optional<int> port;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Saves one picture per failed test, named after suite and test, while the harness is still alive
// to show the page.
class FailureScreenshots : public testing::EmptyTestEventListener {
    // Named here: asking gtest for the current test while it reports a result deadlocks.
    void OnTestStart(const testing::TestInfo& test) override {
        m_name = QStringLiteral("failure-%1.%2").arg(test.test_suite_name(), test.name());
        m_taken = false;
    }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        PageHarness* harness = PageHarness::current();
        // Without a harness m_taken stays false, so a later failure of the same test can still get
        // its picture.
        if (!result.failed() || !harness || m_taken)
            return;
        // Set before the screenshot, which waits for the page: a failure reported meanwhile must
        // not start another one.
        m_taken = true;
        std::fprintf(stderr, "screenshot of the failure: %s\n", qPrintable(harness->screenshot(m_name)));
    }
    QString m_name;
    bool m_taken = false;
};

} // namespace

void prepareWebEngine() {
    // A platform chosen by the caller is kept, so a test can be watched on a real display by
    // setting the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start as root with its sandbox on, as happens in many containers.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // DevToolsSession::port() reads the port from the environment. A preset value wins, and if no
    // free port is found the variable stays unset.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_REMOTE_DEBUGGING")) {
        if (const auto port = freeLocalPort())
            qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(*port));
    }
}

void installFailureScreenshots() {
    // The listener list takes ownership of the object, so it is not deleted here. Each call adds
    // another listener; one call per process is enough.
    testing::UnitTest::GetInstance()->listeners().Append(new FailureScreenshots);
}

// m_previous takes the old value of g_current in the initializer list, before the body replaces
// it.
PageHarness::PageHarness(QWebEngineView& view) : m_view(view), m_previous(g_current) {
    g_current = this;
}

PageHarness::~PageHarness() {
    // Destroying the innermost harness makes the one around it current again; destroying another
    // one leaves g_current alone.
    if (g_current == this)
        g_current = m_previous;
}

PageHarness* PageHarness::current() {
    return g_current;
}

QWebEnginePage& PageHarness::page() const {
    return *m_view.page();
}

// The web view hands its focus to an inner widget that receives the events for the page. It is
// looked up on each use instead of being stored, and the view itself stands in while there is
// none.
QWidget* PageHarness::input() const {
    QWidget* proxy = m_view.focusProxy();
    return proxy ? proxy : &m_view;
}

testing::AssertionResult PageHarness::load(const QUrl& url, std::chrono::milliseconds timeout) {
    // Three states: empty while loading, then true or false from the signal. It is shared with the
    // slot, so the slot never writes into a frame that has ended.
    auto result = std::make_shared<std::optional<bool>>();
    // Connected before load() is called, so the signal cannot come too early to be seen.
    const auto connection =
        QObject::connect(&page(), &QWebEnginePage::loadFinished, [result](bool ok) { *result = ok; });
    page().load(url);
    waitUntil([result] { return result->has_value(); }, timeout);
    // Without this, later loads of the same page would go on calling the slot.
    QObject::disconnect(connection);
    if (!result->has_value())
        return testing::AssertionFailure() << url.toString().toStdString() << " did not finish loading";
    // The first star goes through the shared pointer, the second through the optional, which is
    // known to be set here.
    if (!**result)
        return testing::AssertionFailure() << url.toString().toStdString() << " failed to load";
    return testing::AssertionSuccess();
}

// Asks the page for the script's value until accept() takes a reply, and returns that reply;
// nullopt means the time ran out or the page was destroyed. last receives the latest reply even if
// it was rejected, for use in failure messages. With once set the script is sent a single time,
// which scripts with side effects need.
std::optional<QVariant> PageHarness::poll(const QString& script,
                                          const std::function<bool(const QVariant&)>& accept,
                                          std::chrono::milliseconds timeout, QVariant* last, int worldId,
                                          bool once) {
    // The reply may come after this frame is gone: it only ever writes into the shared state.
    struct State {
        bool inFlight = false;
        std::optional<QVariant> reply;
        // Both timers are invalid until first started, which tells the loop below that nothing has
        // been asked or answered yet.
        QElapsedTimer asked;
        QElapsedTimer replied;
    };
    auto state = std::make_shared<State>();
    // The page can be destroyed while the event loop runs; the pointer then turns null and ends
    // the wait with no value.
    QPointer<QWebEnginePage> target(&page());
    std::optional<QVariant> accepted;
    const auto ask = [&] {
        state->inFlight = true;
        state->asked.start();
        // The callback captures only the shared state, not the local variables that ask itself
        // refers to.
        target->runJavaScript(script, quint32(worldId), [state](const QVariant& value) {
            state->inFlight = false;
            state->reply = value;
            state->replied.start();
        });
    };
    waitUntil(
        [&] {
            if (!target)
                return true;
            if (state->reply) {
                // Takes the reply out of the state, so that one reply is judged once and not again
                // on the next round.
                const QVariant value = *std::exchange(state->reply, std::nullopt);
                if (last)
                    *last = value;
                if (accept(value)) {
                    accepted = value;
                    return true;
                }
            }
            // A navigation may swallow a reply: a question about the page is asked again rather
            // than waited for forever (a script that changes something runs once).
            if (once && state->asked.isValid())
                return false;
            // After more than 1000 ms without a reply the question counts as lost and is sent
            // again. If the first reply does arrive late, it is judged like any other.
            const bool lost = state->inFlight && state->asked.elapsed() > 1000;
            // The first question goes out at once, as replied is still invalid. After that there
            // is a pause: with a reply at 0 ms, a round at 4 ms sends nothing and one at 10 ms
            // asks again.
            const bool due = !state->replied.isValid() || state->replied.elapsed() >= 10;
            if ((!state->inFlight && due) || lost)
                ask();
            return false;
        },
        timeout);
    return accepted;
}

// Sends the script once, so it may change the page. If no reply comes, the test is marked as
// failed but goes on, and the caller gets an invalid variant that converts to 0, false or an empty
// list.
QVariant PageHarness::evaluate(const QString& script, std::chrono::milliseconds timeout) {
    const auto value = poll(script, anyReply, timeout, nullptr, 0, true);
    if (!value) {
        ADD_FAILURE() << "no reply from the page to: " << script.left(200).toStdString();
        return {};
    }
    return *value;
}

testing::AssertionResult PageHarness::waitFor(const QString& condition, std::chrono::milliseconds timeout) {
    QVariant last;
    // The !! turns the value into a boolean inside the page. An element or object sent back as it
    // is would arrive as something truthy() takes for false.
    if (poll(QStringLiteral("!!(%1)").arg(condition), truthy, timeout, &last))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "never held: " << condition.toStdString();
}

testing::AssertionResult PageHarness::waitFor(const QString& query, const QString& condition,
                                              std::chrono::milliseconds timeout) {
    // The condition sees the first match as e. The element is looked up afresh for each question,
    // so one that the page replaces while waiting is no problem, and no match counts as not yet.
    const QString script = withQuery(
        query, QStringLiteral("const e = __orvikFind(query)[0]; return !!e && !!(%1);").arg(condition));
    if (poll(script, truthy, timeout))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "never held for " << query.toStdString() << ": " << condition.toStdString();
}

// Evaluates the expression once with e as the first match. The script wraps the value in an array,
// so a null value, [null], differs from no match, []. No match gives an invalid variant.
QVariant PageHarness::valueOf(const QString& query, const QString& expression) {
    const QVariantList found = evaluate(withQuery(query, QStringLiteral("const e = __orvikFind(query)[0]; "
                                                                        "return e ? [(%1)] : [];")
                                                             .arg(expression)))
                                   .toList();
    return found.isEmpty() ? QVariant() : found.front();
}

// Reads the text once, without waiting, with runs of whitespace collapsed and the ends trimmed. No
// match and an element without text both compare equal to an empty string; waitText() tells them
// apart.
QString PageHarness::text(const QString& query) {
    const QVariantList found =
        evaluate(withQuery(query, QStringLiteral("const e = __orvikFind(query)[0]; "
                                                 "return e ? [__orvikCollapse(e.textContent)] : [];")))
            .toList();
    return found.isEmpty() ? QString() : found.front().toString();
}

testing::AssertionResult PageHarness::waitText(const QString& query, const QString& expected,
                                               std::chrono::milliseconds timeout) {
    QVariant last;
    const QString script = withQuery(
        query,
        QStringLiteral("const e = __orvikFind(query)[0]; return e ? [__orvikCollapse(e.textContent)] : [];"));
    // The comparison is exact, but against collapsed text, so an expected string with a double
    // space or a line break can never match.
    const auto shows = [&expected](const QVariant& v) {
        const QVariantList found = v.toList();
        return found.size() == 1 && found.front().toString() == expected;
    };
    if (poll(script, shows, timeout, &last))
        return testing::AssertionSuccess();
    // The last rejected reply decides the message: an empty list means no element was found, or no
    // reply came, and otherwise the text that was shown instead is printed.
    const QVariantList found = last.toList();
    if (found.isEmpty())
        return testing::AssertionFailure() << "nothing matches " << query.toStdString() << " (waited for \""
                                           << expected.toStdString() << "\")";
    return testing::AssertionFailure()
           << query.toStdString() << " shows \"" << found.front().toString().toStdString() << "\", not \""
           << expected.toStdString() << "\"";
}

// Hidden elements count too for CSS and text= queries; role= queries leave them out in the finder
// itself.
int PageHarness::count(const QString& query) {
    return evaluate(withQuery(query, QStringLiteral("return __orvikFind(query).length;"))).toInt();
}

// An expected count of 0 waits for the matches to disappear from the page.
testing::AssertionResult PageHarness::waitCount(const QString& query, int expected,
                                                std::chrono::milliseconds timeout) {
    QVariant last;
    const QString script = withQuery(query, QStringLiteral("return __orvikFind(query).length;"));
    const auto counted = [expected](const QVariant& v) { return v.toInt() == expected; };
    if (poll(script, counted, timeout, &last))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << last.toInt() << " elements match " << query.toStdString() << ", not " << expected;
}

// One shown match among several is enough. Shown means that the element has a layout box and no
// hidden or aria-hidden ancestor; it may still lie outside the viewport.
testing::AssertionResult PageHarness::waitVisible(const QString& query, std::chrono::milliseconds timeout) {
    const QString script =
        withQuery(query, QStringLiteral("return __orvikFind(query).some(__orvikRendered);"));
    if (poll(script, truthy, timeout))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "nothing shown matches " << query.toStdString();
}

// Scrolls the first match into view before measuring, as the rectangle is relative to the
// viewport. Left 10, top 20, width 101 and height 30 give 60.5 and 35, rounded to the point (61,
// 35). It does not wait, so the element must already be there.
std::optional<QPoint> PageHarness::centreOf(const QString& query) {
    const QVariantList xy = evaluate(withQuery(query, QStringLiteral(R"JS(
        const e = __orvikFind(query)[0];
        if (!e) return null;
        e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const r = e.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return null;
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];)JS")))
                                .toList();
    // The script returns null for no match or an element of zero size, and null becomes an empty
    // list here.
    if (xy.size() != 2)
        return std::nullopt;
    return QPoint(xy[0].toInt(), xy[1].toInt());
}

// Waits for a shown match, then sends a real mouse click to its centre. Success means the events
// were sent, not that the page has handled them, so a test has to wait for the effect it expects.
testing::AssertionResult PageHarness::click(const QString& query, std::chrono::milliseconds timeout) {
    if (auto shown = waitVisible(query, timeout); !shown)
        return shown;
    // Takes the first shown match, where centreOf() takes the first of all. The third entry is
    // empty if the point hits the element or something inside it; otherwise it describes what lies
    // on top, for example div#mask.open.
    const QVariantList hit = evaluate(withQuery(query, QStringLiteral(R"JS(
        const e = __orvikFind(query).find(__orvikRendered);
        e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const r = e.getBoundingClientRect();
        const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
        const top = document.elementFromPoint(x, y);
        return [x, y, !top || top === e || e.contains(top) ? '' : __orvikDescribe(top)];)JS")))
                                 .toList();
    // The element can vanish between the wait and this script. The script then throws, and no list
    // of three comes back.
    if (hit.size() != 3)
        return testing::AssertionFailure() << "cannot place " << query.toStdString();
    if (!hit[2].toString().isEmpty())
        return testing::AssertionFailure()
               << query.toStdString() << " is covered by " << hit[2].toString().toStdString();
    const QPoint point(hit[0].toInt(), hit[1].toInt());
    QWidget* target = input();
    // Moving first lets the page see the pointer arrive, with its hover effects, before the button
    // goes down.
    QTest::mouseMove(target, point);
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    return testing::AssertionSuccess();
}

// Does not wait for the element, unlike click(): one that is missing or has no size fails at once.
testing::AssertionResult PageHarness::hover(const QString& query) {
    const auto at = centreOf(query);
    if (!at)
        return testing::AssertionFailure() << "cannot place " << query.toStdString();
    hover(*at);
    return testing::AssertionSuccess();
}

void PageHarness::hover(QPoint at) {
    QTest::mouseMove(input(), at);
}

// Places the pointer with centreOf(), so there is no waiting and no check for something covering
// the element.
testing::AssertionResult PageHarness::rightClick(const QString& query) {
    const auto at = centreOf(query);
    if (!at)
        return testing::AssertionFailure() << "cannot place " << query.toStdString();
    rightClick(*at);
    return testing::AssertionSuccess();
}

void PageHarness::rightClick(QPoint at) {
    QTest::mouseMove(input(), at);
    QTest::mouseClick(input(), Qt::RightButton, {}, at);
}

testing::AssertionResult PageHarness::pointerDrag(const QString& from, const QString& to, int steps) {
    const auto a = centreOf(from);
    const auto b = centreOf(to);
    // The message names the target if the start was found, and the start if it was not, even when
    // both are missing.
    if (!a || !b)
        return testing::AssertionFailure() << "cannot place " << (a ? to : from).toStdString();
    pointerDrag(*a, *b, steps);
    return testing::AssertionSuccess();
}

// Plain mouse events, for elements that follow the pointer themselves; drag() is the one for HTML
// drag and drop.
void PageHarness::pointerDrag(QPoint from, QPoint to, int steps, const std::function<void()>& whileHeld) {
    QTest::mouseMove(input(), from);
    QTest::mousePress(input(), Qt::LeftButton, {}, from);
    // Multiplying before dividing makes the last step land exactly on the target. A distance of 10
    // in 4 steps moves to 3, 5, 8 and 10, since dividing a QPoint rounds. With 0 steps nothing is
    // sent between press and release.
    for (int step = 1; step <= steps; ++step)
        QTest::mouseMove(input(), from + (to - from) * step / steps);
    // Runs with the pointer at the target and the button still down, so a test can look at the
    // page in the middle of a drag.
    if (whileHeld)
        whileHeld();
    QTest::mouseRelease(input(), Qt::LeftButton, {}, to);
}

// Builds a script expression for waitFor() or evaluate(). It relies on matches(), so it takes a
// CSS selector, not a role= or text= query.
QString PageHarness::focusOn(const QString& selector) {
    return QStringLiteral("!!document.activeElement && document.activeElement.matches(%1)")
        .arg(scriptText(selector));
}

// Presses Tab until the selector has the focus, at most as many times as presses allows. The check
// comes after a press, so an element that has the focus at the start is only found again after
// going round.
testing::AssertionResult PageHarness::tabTo(const QString& selector, bool backwards, int presses) {
    const QString check = focusOn(selector);
    for (int i = 0; i < presses; ++i) {
        // Keys and scripts reach the page by different ways: wait for the focus to move.
        evaluate(QStringLiteral("window.__orvikFocus = document.activeElement; true"));
        // Shift+Tab arrives from a keyboard as Key_Backtab with the shift modifier, so both are
        // sent.
        key(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (!waitFor(QStringLiteral("document.activeElement !== window.__orvikFocus"), 2s))
            return testing::AssertionFailure() << "the focus did not move";
        // Checked after each single move, so the focus stops on the element and does not run past
        // it.
        if (evaluate(check).toBool())
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "Tab never reached " << selector.toStdString();
}

void PageHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The page receives keys only while the view has the focus, which the test may have moved
    // elsewhere.
    m_view.setFocus(Qt::OtherFocusReason);
    // QTest gives letters their lower-case text whatever the modifiers; a keyboard does not.
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        // The Qt key codes for letters equal their upper-case characters, so Key_A converts
        // straight to A. It is sent as a without Shift and as A with it.
        const QChar letter{char16_t(key)};
        QTest::sendKeyEvent(QTest::Click, input(), key,
                            (modifiers & Qt::ShiftModifier) ? letter : letter.toLower(), modifiers);
        return;
    }
    // Other keys, and letters with Ctrl or Alt held, keep the text QTest gives them.
    QTest::keyClick(input(), key, modifiers);
}

// The characters go one by one to whatever element has the focus inside the page, so the test has
// to focus the field first.
void PageHarness::type(const QString& text) {
    m_view.setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(input(), text);
}

testing::AssertionResult PageHarness::devTools(const QString& method, const QJsonObject& params) {
    // Made on first use and then kept; drag() uses the same session.
    if (!m_devTools)
        m_devTools = std::make_unique<DevToolsSession>(page());
    QString error;
    if (!m_devTools->call(method, params, &error))
        return testing::AssertionFailure() << method.toStdString() << ": " << error.toStdString();
    return testing::AssertionSuccess();
}

// Performs an HTML drag and drop. Real mouse events make the page start the drag, DevTools catches
// it, and the enter, over and drop steps are then sent to the target by command.
testing::AssertionResult PageHarness::drag(const QString& from, const QString& to,
                                           std::chrono::milliseconds timeout) {
    for (const QString& query : {from, to})
        if (auto shown = waitVisible(query, timeout); !shown)
            return shown;
    const auto start = centreOf(from);
    const auto end = centreOf(to);
    if (!start || !end)
        return testing::AssertionFailure() << "cannot place " << (start ? to : from).toStdString();
    if (!m_devTools)
        m_devTools = std::make_unique<DevToolsSession>(page());

    // With drags intercepted, the renderer hands a drag it starts to DevTools instead of the
    // system, which offscreen has none to offer.
    QString error;
    if (!m_devTools->call(QStringLiteral("Input.setInterceptDrags"), {{QStringLiteral("enabled"), true}},
                          &error))
        return testing::AssertionFailure() << error.toStdString();
    // An interception left over from an earlier drag would otherwise be taken for this one.
    m_devTools->clearEvents();
    QWidget* target = input();
    QTest::mouseMove(target, *start);
    QTest::mousePress(target, Qt::LeftButton, {}, *start);
    constexpr int kSteps = 5;
    // A browser starts a drag only when the pointer moves with the button held, so the way to the
    // target is split into moves, the last of them ending on it.
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(target, *start + (*end - *start) * step / kSteps);
    const auto intercepted = m_devTools->waitForEvent(QStringLiteral("Input.dragIntercepted"), timeout);

    // From here on failures are stored rather than returned, so that the cleanup at the end runs
    // for them too.
    testing::AssertionResult result = testing::AssertionSuccess();
    if (!intercepted) {
        result = testing::AssertionFailure() << "no drag started from " << from.toStdString();
    } else {
        // The drag data the page produced is passed on unchanged, so the drop handler reads what
        // the source element put in.
        const QJsonObject data = intercepted->value(QLatin1String("data")).toObject();
        // The order matters: a page accepts a drop by handling the enter and over events that come
        // before it.
        for (const char* type : {"dragEnter", "dragOver", "drop"}) {
            const QJsonObject params{{QStringLiteral("type"), QLatin1String(type)},
                                     {QStringLiteral("x"), end->x()},
                                     {QStringLiteral("y"), end->y()},
                                     {QStringLiteral("data"), data},
                                     {QStringLiteral("modifiers"), 0}};
            if (!m_devTools->call(QStringLiteral("Input.dispatchDragEvent"), params, &error)) {
                result = testing::AssertionFailure() << error.toStdString();
                // After a failed step the later ones would act on a drag that the page does not
                // know about.
                break;
            }
        }
    }
    // Releases the button and ends the interception whether or not the drag worked, so the next
    // action does not start with the button held. An error from the last command does not change
    // the result.
    QTest::mouseRelease(target, Qt::LeftButton, {}, *end);
    m_devTools->call(QStringLiteral("Input.setInterceptDrags"), {{QStringLiteral("enabled"), false}}, &error);
    return result;
}

// Saves the whole window, not just the view, as name.png and returns the path. An existing picture
// of the same name is overwritten.
QString PageHarness::screenshot(const QString& name) {
    const QString dir = QStringLiteral(ORVIK_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    // The DOM may be ahead of the last frame the view received: let the page draw two more.
    poll(QStringLiteral("window.__orvikPainted = false; requestAnimationFrame(() => "
                        "requestAnimationFrame(() => { window.__orvikPainted = true; })); true"),
         anyReply, std::chrono::milliseconds(2000), nullptr, 0, true);
    // Setting the flag and waiting for it are separate polls, because repeating the first would
    // reset the flag. The result is ignored: if the page draws no frame within 2 s, the picture is
    // taken anyway.
    poll(QStringLiteral("window.__orvikPainted === true"), truthy, std::chrono::milliseconds(2000));
    m_view.window()->grab().save(path);
    return path;
}

// Returns the violations as a JSON array, empty if there are none; nullopt means the check itself
// could not be done, with the reason in error.
std::optional<QJsonArray> PageHarness::accessibilityViolations(QString* error) {
    QString ignored;
    // Always bound to a string, so the branches below can write the reason without testing error
    // for null.
    QString& why = error ? *error : ignored;
    // Its own world: the page's scripts neither see axe nor can change what it finds.
    constexpr int kWorld = QWebEngineScript::ApplicationWorld;
    // Read once per process. A failed read is remembered as well, as an empty array.
    static const QByteArray source = [] {
        QFile file(QStringLiteral(ORVIK_AXE_SCRIPT));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    if (source.isEmpty()) {
        why = QStringLiteral("axe-core is missing at %1: run scripts/deps.sh")
                  .arg(QStringLiteral(ORVIK_AXE_SCRIPT));
        return std::nullopt;
    }
    const auto loaded =
        poll(QStringLiteral("typeof axe === 'object'"), anyReply, kPageTimeout, nullptr, kWorld);
    // axe stays in its world until the page navigates, so a second check of the same page skips
    // this step. The added true gives a plain reply in place of whatever the source evaluates to.
    if (loaded && !loaded->toBool())
        poll(QString::fromUtf8(source) + QStringLiteral("\n;true"), anyReply, kPageTimeout, nullptr, kWorld,
             true);
    // axe.run() returns a promise, whose result is not waited for by the call that runs the
    // script. The outcome is therefore stored in a window variable as text and polled below;
    // setting it to null first removes the result of an earlier run.
    poll(QStringLiteral(R"JS(
        window.__orvikAxe = null;
        axe.run(document, { resultTypes: ['violations'] }).then(
          (r) => { window.__orvikAxe = JSON.stringify(r.violations.map((v) => ({
            id: v.id, impact: v.impact, help: v.help,
            nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
          }))); },
          (e) => { window.__orvikAxe = JSON.stringify({ error: String(e) }); });
        true)JS"),
         anyReply, kPageTimeout, nullptr, kWorld, true);
    // The variable holds null until axe has finished, and null is not a string, so poll() goes on
    // asking.
    const auto isText = [](const QVariant& v) { return v.typeId() == QMetaType::QString; };
    const auto report =
        poll(QStringLiteral("window.__orvikAxe"), isText, std::chrono::milliseconds(30000), nullptr, kWorld);
    if (!report) {
        why = QStringLiteral("axe-core did not finish");
        return std::nullopt;
    }
    const QJsonDocument json = QJsonDocument::fromJson(report->toString().toUtf8());
    // Violations are stored as an array and a rejected run as an object with an error entry, so
    // the JSON type tells the two apart.
    if (!json.isArray()) {
        why = QStringLiteral("axe-core failed: %1").arg(report->toString());
        return std::nullopt;
    }
    return json.array();
}

// Passes only if the check ran and found nothing; a check that could not run is a failure too.
testing::AssertionResult PageHarness::accessible() {
    QString error;
    const auto violations = accessibilityViolations(&error);
    if (!violations)
        return testing::AssertionFailure() << error.toStdString();
    if (violations->isEmpty())
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << violations->size() << " accessibility violation(s) on "
            << page().url().toString().toStdString();
    for (const auto& entry : *violations) {
        const QJsonObject v = entry.toObject();
        failure << "\n- " << v.value(QLatin1String("id")).toString().toStdString() << " ("
                << v.value(QLatin1String("impact")).toString().toStdString()
                << "): " << v.value(QLatin1String("help")).toString().toStdString();
        for (const auto& node : v.value(QLatin1String("nodes")).toArray()) {
            const QJsonObject n = node.toObject();
            // Keeps the first two lines of the summary, which simplified() then joins into one: a
            // heading, a line break and an indented reason become heading and reason with a single
            // space between.
            const QString summary =
                n.value(QLatin1String("summary")).toString().section(QLatin1Char('\n'), 0, 1);
            failure << "\n    " << n.value(QLatin1String("target")).toString().toStdString() << ": "
                    << summary.simplified().toStdString();
        }
    }
    return failure;
}

PageWindow::PageWindow(PageObjectsFactory factory, const bundle_data::Table& bundle) : m_files(bundle) {
    const QString channelScript = QStringLiteral("kit/qwebchannel.js");
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // A copy of the script already in the bundle is preferred; otherwise the one from Qt's own
    // resources is added under the same path.
    if (!m_files.contains(channelScript) && script.open(QIODevice::ReadOnly))
        m_files.addPlain(channelScript, script.readAll());
    m_handler = std::make_unique<BundleSchemeHandler>(m_files);
    m_profile = std::make_unique<QWebEngineProfile>();
    // Installed before the window exists, so the first page load already finds the scheme. The
    // profile does not take ownership of the handler, which m_handler keeps.
    m_profile->installUrlSchemeHandler(bundleUrl().scheme().toLatin1(), m_handler.get());
    m_window = std::make_unique<MainWindow>(m_profile.get(), std::move(factory));
    // Links a page opens outside must not reach the desktop's browser from a test.
    m_window->openExternal = [](const QUrl&) {};
    // Shown before the harness is used, as a page in a hidden view may not draw frames or lay out
    // for mouse events.
    m_window->show();
    // Built last, since it refers to the view of the finished window; from here on it is the
    // current harness.
    m_harness = std::make_unique<PageHarness>(*m_window->view());
}

// m_handler is not reset here, so it is destroyed with the remaining members, after this body has
// run.
PageWindow::~PageWindow() {
    // The page before its profile, the profile before the handler it uses.
    m_harness.reset();
    m_window.reset();
    m_profile.reset();
}

// The path has the form used in the constructor, relative and without a scheme, such as
// kit/qwebchannel.js. Add a file before loading a page that asks for it.
void PageWindow::addFile(const QString& path, const QByteArray& body) {
    m_files.addPlain(path, body);
}

} // namespace orvik::test
