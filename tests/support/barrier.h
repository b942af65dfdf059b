#pragma once

// Barriers: ways for a test to prove that nothing happened. Waiting a fixed time proves nothing
// under load; these wait for something that can only come after whatever was on its way.

#include "transport/hid_platform.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>

namespace orvik {
class HidTransport;
}

namespace orvik::test {

using namespace std::chrono_literals;

// Runs the events already posted, and a few turns of those they post in turn: work a call
// deferred to a later turn (a queued update, a command started there) has run or is queued.
void runPosted();

// A barrier for everything on its way to the mouse at `address`: runPosted(), then a version query
// through the address's command queue, and its reply. The queue is first in, first out and the
// mouse answers in order, so every command queued before the query reached the mouse (and was
// handled) before that reply came. Fails when the query got no reply.
testing::AssertionResult mouseRoundTrip(HidTransport& transport, const QString& address,
                                        std::chrono::milliseconds timeout = 5s);

// A barrier for this thread's timers: runPosted(), then a precise single-shot timer of `interval`
// (plus the 5 % a coarse timer may be late) until it fires. Due timers fire in deadline order, so
// every timer that was running with at most `interval` left has fired by then, and what it
// started and posted has run.
void timersDue(std::chrono::milliseconds interval);

} // namespace orvik::test
