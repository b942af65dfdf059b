// orvikctl against an orvik-virtual-mouse that misbehaves: writes it never acknowledges, reads it
// does not answer, replies it loses.

#include "orvikctl_processes.h"

#include <map>

namespace orvik {
namespace {

// Dropping every reply leaves each write unconfirmed. The command must then fail and say what
// state the mouse may be in, rather than report success or claim that nothing changed.
TEST_F(OrvikctlProcess, WritesTheMouseNeverAcknowledgedFailWithWhatMayBePartlyWritten) {
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("1")});
    const QString file = work.filePath(QStringLiteral("macros.json"));
    {
        // The inner scope closes the file, which flushes it, before orvikctl opens it by name.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"([{"name":"A","type":0,"actions":[{"type":1,"webCode":"KeyA","action":"keydown"},)"
                R"({"type":1,"webCode":"KeyA","action":"keyup"}]}])");
    }
    // These commands get as far as their write even though no read is answered. Resetting a single
    // slot is different: it needs the button map first and stops at that read, as a later test
    // shows.
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("button"), QStringLiteral("reset")},
         QStringLiteral("the mouse did not acknowledge the button reset")},
        {{QStringLiteral("macro"), QStringLiteral("write"), file},
         QStringLiteral(
             "the mouse did not acknowledge the macro upload: its macro area may now be partly written")},
        {{QStringLiteral("restore-factory"), QStringLiteral("--yes")},
         QStringLiteral("the mouse did not acknowledge the factory restore: of its two frames")},
    };
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        expectOneLineFailure(run(args), 1, line);
    }
}

// A read-out with nothing answered is still a success: `info` exits with 0 and marks each missing
// part instead of failing as a whole.
TEST_F(OrvikctlProcess, WhatASilentMouseDidNotReportShowsAsNotRead) {
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("1")});

    const Outcome text = run({QStringLiteral("info")});
    ASSERT_EQ(text.code, 0) << qPrintable(text.err);
    // The pattern accepts any number of spaces between label and value, so the column width is not
    // pinned.
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("battery +not read\n"))))
        << qPrintable(text.out);
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("\nbuttons +not read\n"))))
        << qPrintable(text.out);
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("\nconfiguration +not read\n"))))
        << qPrintable(text.out);
    const Outcome json = run({QStringLiteral("info"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << qPrintable(json.err);
    const Json info = Json::parse(json.out.toStdString());
    // Unread members are null, which keeps an unread battery apart from one that reports 0.
    for (const char* member : {"battery", "charging", "buttons", "config"})
        EXPECT_TRUE(info[member].is_null()) << member;
}

// Setting one slot or one field keeps the rest of what the mouse holds, so it depends on reading
// that first. Without the answer, a write would have to make up the other values; the command must
// stop instead.
TEST_F(OrvikctlProcess, WhatASilentMouseDidNotReportIsNeverWrittenOver) {
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("1")});
    const Json before = state();

    // `config get` is in the table for its message only: it never writes, so its text does not
    // mention writing.
    const std::pair<QStringList, QString> refused[] = {
        {{QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("Ctrl + C")},
         QStringLiteral("did not answer the button map read; nothing was written")},
        {{QStringLiteral("button"), QStringLiteral("reset"), QStringLiteral("3")},
         QStringLiteral("did not answer the button map read; nothing was written")},
        {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1600")},
         QStringLiteral("did not answer the configuration read; nothing was written")},
        {{QStringLiteral("config"), QStringLiteral("get")},
         QStringLiteral("did not answer the configuration read")},
    };
    for (const auto& [args, line] : refused) {
        SCOPED_TRACE(args.join(' ').toStdString());
        expectOneLineFailure(run(args), 1, line);
    }
    // The messages alone would not prove that nothing was written, so the emulator's own state is
    // compared as well.
    EXPECT_EQ(state()["buttons"], before["buttons"]);
    EXPECT_EQ(state()["config"], before["config"]);
}

// Lets a test place a fault on one exact command. It first counts the commands of a complete
// read-out, N; a change command then reads N times, and its write is number N + 1.
class LossyMouse : public OrvikctlProcess {
protected:
    // How many commands a read-out takes, from the frame log of a plain emulator's.
    int readOutCommands() {
        const QString log = work.filePath(QStringLiteral("frames.log"));
        startMouse({QStringLiteral("--frame-log"), log});
        EXPECT_EQ(run({QStringLiteral("info")}).code, 0);
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Counts the log lines that start with `in `, the replies. This equals the number of
        // commands as long as each one gets a single reply, which is why the count is taken with
        // no fault options set.
        const int replies = static_cast<int>(f.readAll().count("\nin "));
        // A count of 0 would turn the options built from it into a mouse that loses everything,
        // which is a different test.
        EXPECT_GT(replies, 0);
        // Called by hand so the test can start another emulator with other options. The framework
        // calls it once more after the test, so it has to bear repeated calls.
        TearDown();
        return replies;
    }
};

// A write whose reply is lost is read back: holding the change, the mouse took it (said on
// stderr); asleep from the write on, it did not, and nothing counts as done.
TEST_F(LossyMouse, AWriteWithoutItsReplyIsReadBackBeforeItCounts) {
    const struct {
        QStringList args;
        QString refused;
        // When empty, only the refusal is checked and the state is not compared.
        std::string changed; // the state file member the write changes
    } cases[] = {
        {{QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("Ctrl + C")},
         QStringLiteral("the mouse did not acknowledge the button write: slot 2 may not hold Ctrl + C (the "
                        "active profile keeps what it had)"),
         "buttons"},
        {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1600")},
         QStringLiteral(
             "the mouse did not acknowledge the configuration write: it may not hold the new values"),
         "config"},
        {{QStringLiteral("button"), QStringLiteral("reset"), QStringLiteral("2")},
         QStringLiteral(
             "the mouse did not acknowledge the button write: slot 2 may not have its default action"),
         ""},
    };
    const int readOut = readOutCommands();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Loses the reply to the write alone. If a read-out takes 9 commands, every tenth reply is
        // dropped: the nine reads are answered, the tenth reply is lost, and the read-back that
        // follows gets its answers again.
        startMouse({QStringLiteral("--drop-every"), QString::number(readOut + 1)});
        const Outcome taken = run(c.args);
        // The mouse did take the write, so the read-back finds the new values and the command
        // counts as done, with a note on stderr.
        EXPECT_EQ(taken.code, 0) << qPrintable(taken.err);
        EXPECT_TRUE(taken.err.contains(QStringLiteral("did not acknowledge the write; reading it back")))
            << qPrintable(taken.err);
        TearDown();

        // Here the mouse answers the read-out and then nothing more, so the write and its
        // read-back both stay unanswered and the command must fail.
        startMouse({QStringLiteral("--silent-after"), QString::number(readOut)});
        const Json before = state();
        expectOneLineFailure(run(c.args), 1, c.refused);
        if (!c.changed.empty()) {
            EXPECT_EQ(state()[c.changed], before[c.changed]);
        }
        TearDown();
    }
}

// Whatever a command's outcome, the five slots it does not name must keep their bytes. That would
// break if an unanswered button map read were taken for a default map and written back.
TEST_F(LossyMouse, AButtonChangeNeverResetsTheOtherButtons) {
    // Every seventh reply is lost: over the runs it falls on the button map read, on the write, on
    // other reads and on none.
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("7")});
    struct Step {
        int slot;
        QString action;
        Json bytes;
    };
    // The bytes are decimal: 48,234 is 0x30 0xEA. Slot 2 comes up twice, so its second action
    // meets a slot that may already have been changed.
    const Step steps[] = {
        {3, QStringLiteral("Volume -"), Json::parse("[48,234,0,0]")},
        {2, QStringLiteral("Ctrl + C"), Json::parse("[16,1,6,0]")},
        {4, QStringLiteral("DPI +"), Json::parse("[240,1,1,0]")},
        {1, QStringLiteral("Middle Button"), Json::parse("[32,4,0,0]")},
        {5, QStringLiteral("Volume +"), Json::parse("[48,233,0,0]")},
        {2, QStringLiteral("A"), Json::parse("[16,0,4,0]")},
    };
    std::map<QString, int> outcomes;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action.toStdString());
        // Taken anew for each step, because whether the step before it took effect depends on
        // which reply was lost.
        const Json before = state()["buttons"];
        const Outcome r =
            run({QStringLiteral("button"), QStringLiteral("set"), QString::number(step.slot), step.action});
        const Json after = state()["buttons"];
        for (std::size_t slot = 0; slot < 6; ++slot) {
            if (static_cast<int>(slot) != step.slot) {
                EXPECT_EQ(after[slot], before[slot]) << "slot " << slot;
            }
        }
        // The named slot is checked only on success. After a failure it may hold either action,
        // since a write without a reply can still have reached the mouse.
        if (r.code == 0) {
            EXPECT_EQ(after[static_cast<std::size_t>(step.slot)], step.bytes);
            ++outcomes[QStringLiteral("done")];
        } else {
            expectOneLineFailure(r, 1, QStringLiteral("the mouse did not"));
            // The message tells the two failures apart: a write that was not acknowledged, or a
            // read that was not answered.
            ++outcomes[r.err.contains(QStringLiteral("acknowledge")) ? QStringLiteral("unacknowledged")
                                                                     : QStringLiteral("not read")];
        }
    }
    // Guards the test itself: if all steps succeeded, or all failed, the drop rate would no longer
    // exercise both outcomes. Outcomes that never occurred count as 0.
    EXPECT_GT(outcomes[QStringLiteral("done")], 0);
    EXPECT_GT(outcomes[QStringLiteral("not read")] + outcomes[QStringLiteral("unacknowledged")], 0);
}

} // namespace
} // namespace orvik
