// The stand-ins for the framework's progress, attach and thread classes: what
// each call leaves behind, the thread's run, copies, and the slot order of the
// virtual operations that programs built against the framework call by slot.

#include "platform/vtable_slot.h"
#include "progress_base.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using halvern::test::vtableSlot;

// CProgressBase can only be built as a base.
struct Receiver : NProgress::CProgressBase {};

// Each row optionally preloads a held pointer, then makes one AttachInput call and checks both its
// return value and what GetInput holds afterwards.
TEST(CAttachBase, AttachInputReplacesOrRefuses) {
    int first = 0;
    int second = 0;
    // held is the preloaded pointer (nullptr for none). input and refuseNull are the arguments of
    // the call under test.
    const struct {
        void* held;
        void* input;
        bool refuseNull;
        bool expectedReturn;
        void* expectedHeld;
        const char* why;
    } cases[] = {
        {nullptr, &first, false, true, &first, "an input into an empty holder"},
        {nullptr, &first, true, true, &first, "refuseNull lets a non-null input in"},
        {&first, &second, false, true, &second, "a new input replaces the held one"},
        {&first, nullptr, false, true, nullptr, "null without refuseNull lets the held input go"},
        {&first, nullptr, true, false, &first, "null with refuseNull is refused, the held input stays"},
        {nullptr, nullptr, true, false, nullptr, "null refused by an empty holder leaves it empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh holder per row keeps rows from seeing each other's input.
        CAttachBase holder;
        if (c.held != nullptr) {
            // The preload passes refuseNull false, and held is non-null here, so it must succeed
            // for the row to test anything.
            ASSERT_TRUE(holder.AttachInput(c.held, false));
        }
        EXPECT_EQ(holder.AttachInput(c.input, c.refuseNull), c.expectedReturn);
        EXPECT_EQ(holder.GetInput(), c.expectedHeld);
    }
}

// Copy construction and assignment both keep the same pointer value, so all three holders point at
// the one int.
TEST(CAttachBase, CopiesShareTheInput) {
    int input = 0;
    CAttachBase source;
    source.AttachInput(&input, false);
    const CAttachBase copy(source);
    CAttachBase assigned;
    assigned = source;
    EXPECT_EQ(copy.GetInput(), &input);
    EXPECT_EQ(assigned.GetInput(), &input);
}

// The default range is 0 to 100, while position, done and total start at 0.
TEST(CProgressBase, StartsEmpty) {
    const Receiver receiver;
    EXPECT_EQ(receiver.GetProgressText(), "");
    EXPECT_EQ(receiver.GetProgressPos(), 0);
    EXPECT_EQ(receiver.GetProgressLower(), 0);
    EXPECT_EQ(receiver.GetProgressUpper(), 100);
    EXPECT_EQ(receiver.GetProgressDone(), 0);
    EXPECT_EQ(receiver.GetProgressTotal(), 0);
    EXPECT_FALSE(receiver.IsCanceled());
    EXPECT_FALSE(receiver.IsSucceed());
    EXPECT_FALSE(receiver.IsFinished());
}

TEST(CProgressBase, KeepsEveryReport) {
    Receiver receiver;
    NProgress::CProgressBase& base = receiver;  // through the virtual calls
    base.SetProgressText("Iterating");
    // The position -7 is set while the range is still the default 0 to 100, and it is kept
    // unchanged, so setting a position does not clamp it to the range.
    base.SetProgressPos(-7);
    base.SetProgressRange(-10, 250);
    base.SetProgressInfo(INT64_C(5000000000), INT64_C(9000000000));  // beyond 32 bits
    EXPECT_EQ(receiver.GetProgressText(), "Iterating");
    EXPECT_EQ(receiver.GetProgressPos(), -7);
    EXPECT_EQ(receiver.GetProgressLower(), -10);
    EXPECT_EQ(receiver.GetProgressUpper(), 250);
    EXPECT_EQ(receiver.GetProgressDone(), INT64_C(5000000000));
    EXPECT_EQ(receiver.GetProgressTotal(), INT64_C(9000000000));

    base.SetProgressText(nullptr);
    EXPECT_EQ(receiver.GetProgressText(), "") << "a null text clears it";

    EXPECT_FALSE(base.IsCanceled());
    // Cancel is called on the derived object, and the flag is read back through the base
    // reference.
    receiver.Cancel();
    EXPECT_TRUE(base.IsCanceled());
}

// The last of EnableSucceed and ThreadFinished decides IsSucceed, and only ThreadFinished sets
// IsFinished.
TEST(CProgressBase, SuccessFollowsTheLastCall) {
    const struct {
        bool enableFirst;
        bool callFinished;
        bool finishedWith;
        bool expectedSucceed;
        bool expectedFinished;
        const char* why;
    } cases[] = {
        {true, false, false, true, false, "EnableSucceed alone"},
        {false, false, false, false, false, "EnableSucceed(false) alone"},
        {false, true, true, true, true, "a successful finish overrides an earlier false"},
        {true, true, false, false, true, "a failed finish overrides an earlier true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Receiver receiver;
        receiver.EnableSucceed(c.enableFirst);
        // Rows without this call show that EnableSucceed alone leaves IsFinished false.
        if (c.callFinished) receiver.ThreadFinished(c.finishedWith);
        EXPECT_EQ(receiver.IsSucceed(), c.expectedSucceed);
        EXPECT_EQ(receiver.IsFinished(), c.expectedFinished);
    }
}

// Every field is set away from its default, so a copy that dropped any one of them would show it.
TEST(CProgressBase, CopiesCarryTheState) {
    Receiver source;
    source.SetProgressText("half");
    source.SetProgressPos(50);
    source.SetProgressRange(1, 99);
    source.SetProgressInfo(3, 4);
    source.Cancel();
    source.ThreadFinished(true);
    const Receiver copy(source);
    Receiver assigned;
    assigned = source;
    // The copy-constructed and the assigned receiver get identical checks.
    const Receiver* const copies[] = {&copy, &assigned};
    for (const Receiver* r : copies) {
        EXPECT_EQ(r->GetProgressText(), "half");
        EXPECT_EQ(r->GetProgressPos(), 50);
        EXPECT_EQ(r->GetProgressLower(), 1);
        EXPECT_EQ(r->GetProgressUpper(), 99);
        EXPECT_EQ(r->GetProgressDone(), 3);
        EXPECT_EQ(r->GetProgressTotal(), 4);
        EXPECT_TRUE(r->IsCanceled());
        EXPECT_TRUE(r->IsSucceed());
        EXPECT_TRUE(r->IsFinished());
    }
}

// What a routine saw when it ran.
struct RunRecord {
    // The routine writes back the argument it received, so the test can check it is the pointer
    // given to SetRoutine.
    void* param = nullptr;
    // The id of the thread the routine ran on, compared with the test's own thread.
    std::thread::id thread;
    // Counts runs, so a routine that ran twice, or not at all, shows.
    int calls = 0;
};

// Used as a CProcessThread routine; param must point at a RunRecord.
bool recordAndSucceed(void* param) {
    auto* record = static_cast<RunRecord*>(param);
    record->param = param;
    record->thread = std::this_thread::get_id();
    ++record->calls;
    return true;
}

// Calls recordAndSucceed first, so the record is filled before the false return.
bool recordAndFail(void* param) {
    recordAndSucceed(param);
    return false;
}

// The record is filled before the throw, so a run that fails this way still shows it called the
// routine.
bool recordAndThrow(void* param) {
    recordAndSucceed(param);
    throw std::runtime_error("work failed");
}

TEST(CProcessThread, RunReportsWhetherTheRoutineRanAndSucceeded) {
    const struct {
        NThread::CProcessThread::Routine routine;
        bool expected;
        const char* why;
    } cases[] = {
        {nullptr, false, "no routine set: nothing ran"},
        {recordAndSucceed, true, "the routine returned true"},
        {recordAndFail, false, "the routine returned false"},
        {recordAndThrow, false, "an exception from the routine is a failed run, not the end of the process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh record and thread per row, so calls starts at 0.
        RunRecord record;
        NThread::CProcessThread thread;
        thread.SetRoutine(c.routine, &record);
        EXPECT_EQ(thread.GetRoutine(), c.routine);
        EXPECT_EQ(thread.GetParam(), &record);
        // The record is read right after Run returns, so these checks expect Run to return only
        // once the routine has finished.
        EXPECT_EQ(thread.Run(), c.expected);
        if (c.routine == nullptr) {
            EXPECT_EQ(record.calls, 0);
        } else {
            EXPECT_EQ(record.calls, 1);
            EXPECT_EQ(record.param, &record) << "the routine gets its parameter";
            EXPECT_NE(record.thread, std::this_thread::get_id()) << "the routine runs on a thread of its own";
        }
    }
}

// Two runs on the original plus one each on the copy and the assigned object make the four calls
// checked below.
TEST(CProcessThread, RunsAgainAndCopiesRunTheSameRoutine) {
    RunRecord record;
    NThread::CProcessThread thread;
    thread.SetRoutine(recordAndSucceed, &record);
    ASSERT_TRUE(thread.Run());
    ASSERT_TRUE(thread.Run());
    NThread::CProcessThread copy(thread);
    EXPECT_TRUE(copy.Run());
    NThread::CProcessThread assigned;
    assigned = thread;
    EXPECT_TRUE(assigned.Run());
    EXPECT_EQ(record.calls, 4);

    // The routine is cleared after the copies were made, so only the original loses it.
    thread.SetRoutine(nullptr, nullptr);
    EXPECT_FALSE(thread.Run()) << "a cleared routine leaves nothing to run";
    EXPECT_TRUE(copy.Run()) << "the copy keeps its own routine";
}

// Worked example: a virtual member's first word is 1 plus the slot's byte offset, so slot 3 on
// x86-64 is 1 + 24 = 25, and vtableSlot gives (25 - 1) / 8 = 3.
TEST(VirtualSlots, FollowTheFrameworkOrder) {
#if defined(HALVERN_TEST_ITANIUM_X86_64)
    using NProgress::CProgressBase;
    const struct {
        std::ptrdiff_t slot;
        std::ptrdiff_t expected;
        const char* member;
    } cases[] = {
        {vtableSlot(&CProgressBase::SetProgressText), 0, "SetProgressText"},
        {vtableSlot(&CProgressBase::SetProgressPos), 1, "SetProgressPos"},
        {vtableSlot(&CProgressBase::SetProgressRange), 2, "SetProgressRange"},
        {vtableSlot(&CProgressBase::SetProgressInfo), 3, "SetProgressInfo"},
        {vtableSlot(&CProgressBase::IsCanceled), 4, "IsCanceled"},
        {vtableSlot(&CProgressBase::IsSucceed), 5, "IsSucceed"},
        {vtableSlot(&CProgressBase::EnableSucceed), 6, "EnableSucceed"},
        {vtableSlot(&CProgressBase::ThreadFinished), 7, "ThreadFinished"},
        // Slots 0 and 1 of CAttachBase hold the destructor.
        {vtableSlot(&CAttachBase::AttachInput), 2, "AttachInput"},
        {vtableSlot(&CAttachBase::GetInput), -1, "GetInput is not virtual"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.member;
#else
    // On other targets the pointer layout differs, so the decoded slots would mean nothing.
    GTEST_SKIP() << "the slot decoding knows the x86-64 Itanium layout only";
#endif
}

}  // namespace
