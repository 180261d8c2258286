// The exported progress-thread classes driven through a derived piece of work:
// construction, copies of every member, the progress bar and window, the show
// mode, the thread's run, deletion through the virtual destructors and the
// slot order of the virtual operations.

#include "platform/vtable_slot.h"
#include "progress_thread.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace {

using NProgress::CProgressBase;
using NProgress::CProgressThreadBase;
using NProgress::CProgressThreadCtrl;
using Routine = NThread::CProcessThread::Routine;
using Mode = CProgressThreadBase::EProgressMode;

// Two routines with fixed results and distinct addresses. The control states use them so the
// routine value differs between state A and state B. The RunThread cases use them for a known
// outcome.
bool succeedingRoutine(void*) { return true; }
bool failingRoutine(void*) { return false; }

// True when a and b differ in every element: a copy test only shows that a
// member was copied when source and target held different values for it.
template <typename Tuple, std::size_t... I>
bool differEverywhere(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
    // The fold joins one inequality per index with &&, so a single equal element makes the whole
    // result false; an empty tuple would give true.
    return ((std::get<I>(a) != std::get<I>(b)) && ...);
}
template <typename Tuple>
bool differEverywhere(const Tuple& a, const Tuple& b) {
    // Expands the tuple's size into the indices 0 to N-1; for a CtrlState that is 0 to 14, one
    // check per stored value.
    return differEverywhere(a, b, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Every value a control holds: its CProgressBase state, the attached bar, the
// thread's routine and parameter, the two data words and the owner's word.
using CtrlState = std::tuple<std::string, int, int, int, std::int64_t, std::int64_t, bool, bool, bool,
                             CProgressCtrl*, Routine, void*, CProgressBase*, void*, std::intptr_t>;

// The element order here is the order fill reads with std::get. It runs 0 text, 1 position, 2 and
// 3 lower and upper, 4 and 5 done and total, 6 canceled, 7 succeed, 8 finished, 9 bar, 10 routine,
// 11 thread parameter, 12 and 13 the data words, 14 the owner's word. Keep the two functions in
// step.
CtrlState stateOf(const CProgressThreadCtrl& c) {
    return {c.GetProgressText(),          c.GetProgressPos(),           c.GetProgressLower(),
            c.GetProgressUpper(),         c.GetProgressDone(),          c.GetProgressTotal(),
            c.IsCanceled(),               c.IsSucceed(),                c.IsFinished(),
            c.GetProgress(),              c.GetThread().GetRoutine(),   c.GetThread().GetParam(),
            c.GetThreadData().progressWnd, c.GetThreadData().param,     c.GetUserData()};
}

// Puts a CtrlState into a control through its public calls.
void fill(CProgressThreadCtrl& c, const CtrlState& s) {
    c.SetProgressText(std::get<0>(s).c_str());
    c.SetProgressPos(std::get<1>(s));
    c.SetProgressRange(std::get<2>(s), std::get<3>(s));
    c.SetProgressInfo(std::get<4>(s), std::get<5>(s));
    // Cancel is called only when the state asks for canceled, because no call here clears the
    // flag. A false value is left as a new control holds it, and the checks against ctrlStateA
    // show that this is not canceled.
    if (std::get<6>(s)) c.Cancel();
    // ThreadFinished runs before EnableSucceed so that, whatever it does to the succeed flag,
    // EnableSucceed on the next line sets its final value. State A calls ThreadFinished(false);
    // state B never calls it and leaves finished unset.
    if (std::get<8>(s)) c.ThreadFinished(!std::get<7>(s));
    c.EnableSucceed(std::get<7>(s));
    // false is refuseNull, so a null bar in a state would detach the old one rather than be
    // refused.
    c.AttachInput(std::get<9>(s), false);
    c.GetThread().SetRoutine(std::get<10>(s), std::get<11>(s));
    // The two data words are written straight through the reference GetThreadData returns.
    c.GetThreadData().progressWnd = std::get<12>(s);
    c.GetThreadData().param = std::get<13>(s);
    c.SetUserData(std::get<14>(s));
}

// The derived piece of work: DoWork reports `outcome` and where it ran; the
// destructor counts itself into `destroyed` when that is set.
class Work : public CProgressThreadBase {
public:
    using CProgressThreadBase::SetProgressWnd;
    using OwnState = std::tuple<CProgressBase*, CWnd*, void*, std::intptr_t, Mode>;

    Work() = default;
    // Hands the parent window to the base; the construction test expects it back as the parent
    // member.
    explicit Work(CWnd* parentWnd) : CProgressThreadBase(parentWnd) {}
    // The counter-taking form is for the deletion test; the other constructors leave destroyed
    // null, so their destructors count nothing.
    explicit Work(int* destroyedCounter) : destroyed(destroyedCounter) {}
    // Defaulted copies go through CProgressThreadBase's copy operations, which the copy test
    // checks member by member, and then copy the four fields below.
    Work(const Work&) = default;
    Work& operator=(const Work&) = default;
    // override here only compiles because the base destructor is virtual, which deletion through
    // CProgressThreadBase* relies on.
    ~Work() override {
        if (destroyed != nullptr) ++*destroyed;
    }

    // Records the running thread and the number of runs before returning outcome, so a test can
    // see both where and how often RunThread ran the work.
    bool DoWork() override {
        ranOn = std::this_thread::get_id();
        ++runs;
        return outcome;
    }

    // Points the control's thread at DoWork of this object.
    void wireThread() {
        // The lambda captures nothing, so it converts to the plain function pointer Routine. This
        // object's address travels as the parameter and is cast back. A copy keeps that parameter,
        // as the copy tests expect, so a copy's control would still run this object's DoWork.
        ctrl.GetThread().SetRoutine([](void* self) { return static_cast<Work*>(self)->DoWork(); }, this);
    }

    // Reads the base's protected members in the order OwnState and fillOwn use: progress window,
    // parent, context, result, show mode.
    OwnState ownState() const { return {progressWnd, parent, context, result, showMode}; }
    const CProgressThreadCtrl& control() const { return ctrl; }
    CProgressThreadCtrl& control() { return ctrl; }

    // The progress window and the show mode go through the base's setters, which other tests
    // check; parent, context and result are written directly.
    void fillOwn(const OwnState& s) {
        SetProgressWnd(std::get<0>(s));
        parent = std::get<1>(s);
        context = std::get<2>(s);
        result = std::get<3>(s);
        SetProgressShowMode(std::get<4>(s));
    }

    // true by default, so a wired thread succeeds unless a test sets otherwise.
    bool outcome = true;
    int runs = 0;
    // Stays default-constructed, an id that matches no running thread, until DoWork runs.
    std::thread::id ranOn;
    int* destroyed = nullptr;
};

// Objects for the states below to point at.
struct Targets {
    // Four windows let the two control states and the two own states each point at a different
    // one. Every array gives distinct addresses, which are the only thing the states use.
    CProgressThreadCtrl windows[4];  // a control is a CProgressBase, so it serves as a progress window
    CWnd parents[2];
    CProgressCtrl bars[2];
    int values[4] = {};
};

// Two control states that differ from each other and from a new control in
// every value.
CtrlState ctrlStateA(Targets& t) {
    // State A has canceled, succeed and finished all true, and every value differs from a new
    // control's, as checked before each copy test. An uncopied member would therefore still show
    // the new control's value.
    return {"first", 11, 1, 50, 7, 70, true, true, true,
            &t.bars[0], succeedingRoutine, &t.values[0], &t.windows[0], &t.values[1], 101};
}
// State B differs from A everywhere. It is only written into a target before assignment, so a
// member the assignment skips keeps B's value and fails the comparison.
CtrlState ctrlStateB(Targets& t) {
    return {"second", 22, 2, 60, 8, 80, false, false, false,
            &t.bars[1], failingRoutine, &t.values[2], &t.windows[1], &t.values[3], 202};
}
// The own states pick the window and control modes, both unlike the eHidden a new object starts
// with.
Work::OwnState ownStateA(Targets& t) {
    return {&t.windows[2], &t.parents[0], &t.values[0], 301, CProgressThreadBase::eWindow};
}
Work::OwnState ownStateB(Targets& t) {
    return {&t.windows[3], &t.parents[1], &t.values[1], 302, CProgressThreadBase::eControl};
}

TEST(ProgressThreadBase, ConstructsWithoutOrWithAParentWindow) {
    CWnd parentWnd;
    const CProgressThreadCtrl newCtrl;
    // The makers return by value, so each case builds its own object.
    const struct {
        std::function<Work()> make;
        CWnd* expectedParent;
        const char* why;
    } cases[] = {
        {[] { return Work(); }, nullptr, "the default constructor passes a null parent window"},
        {[&] { return Work(&parentWnd); }, &parentWnd, "the parent window is kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Work work = c.make();
        // A new object has no progress window, no context, a zero result and the eHidden mode;
        // only the parent depends on the constructor.
        const Work::OwnState expected{nullptr, c.expectedParent, nullptr, 0, CProgressThreadBase::eHidden};
        EXPECT_EQ(work.ownState(), expected);
        EXPECT_EQ(work.GetProgress(), nullptr);
        // Comparing with a separately built control checks all fifteen values without spelling out
        // the defaults.
        EXPECT_EQ(stateOf(work.control()), stateOf(newCtrl)) << "the control starts as a new one";
    }
}

TEST(ProgressThreadBase, CopyConstructionAndAssignmentCopyEveryMember) {
    Targets t;
    const Work fresh;
    // These ASSERTs stop the test when a state shares a value with the one it should replace,
    // because such a member would pass without having been copied.
    ASSERT_TRUE(differEverywhere(ownStateA(t), fresh.ownState()));
    ASSERT_TRUE(differEverywhere(ctrlStateA(t), stateOf(fresh.control())));
    ASSERT_TRUE(differEverywhere(ownStateA(t), ownStateB(t)));
    ASSERT_TRUE(differEverywhere(ctrlStateA(t), ctrlStateB(t)));

    Work source;
    source.fillOwn(ownStateA(t));
    fill(source.control(), ctrlStateA(t));
    // Confirms that fill and fillOwn set every value as asked, so a later mismatch points at the
    // copy rather than at the setup.
    ASSERT_EQ(source.ownState(), ownStateA(t));
    ASSERT_EQ(stateOf(source.control()), ctrlStateA(t));

    const struct {
        std::function<Work()> copy;
        const char* why;
    } cases[] = {
        {[&] { return Work(source); }, "copy construction, against a new object's values"},
        {[&] {
             Work target;
             target.fillOwn(ownStateB(t));
             fill(target.control(), ctrlStateB(t));
             target = source;
             // Work declares a copy constructor and a destructor, so it has no implicit move.
             // Returning target copies it once more, and the result still depends on the
             // assignment having copied every member.
             return target;
         },
         "assignment over an object that held other values in every member"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Work copy = c.copy();
        EXPECT_EQ(copy.ownState(), ownStateA(t));
        EXPECT_EQ(stateOf(copy.control()), ctrlStateA(t));
        // GetProgress returns the progress window, which the copy must hold as the same pointer as
        // the source.
        EXPECT_EQ(copy.GetProgress(), source.GetProgress());

        // The control is embedded, not shared: changing the copy's leaves the source's.
        fill(copy.control(), ctrlStateB(t));
        // The copy was overwritten with state B just before. The source still reading A shows that
        // each object embeds its own control.
        EXPECT_EQ(stateOf(source.control()), ctrlStateA(t));
    }
}

TEST(ProgressThreadCtrl, CopyConstructionAndAssignmentCopyEveryValue) {
    Targets t;
    const CProgressThreadCtrl fresh;
    // Guards that every value of A is unlike a new control's, as in the base copy test.
    ASSERT_TRUE(differEverywhere(ctrlStateA(t), stateOf(fresh)));
    CProgressThreadCtrl source;
    fill(source, ctrlStateA(t));

    const struct {
        std::function<CtrlState()> copyState;
        const char* why;
    } cases[] = {
        {[&] { return stateOf(CProgressThreadCtrl(source)); }, "copy construction"},
        {[&] {
             CProgressThreadCtrl target;
             fill(target, ctrlStateB(t));
             target = source;
             return stateOf(target);
         },
         "assignment over other values"},
        {[&] {
             // Self-assignment through a reference keeps the compiler from seeing self = self
             // directly; the values of A must survive it.
             CProgressThreadCtrl self(source);
             CProgressThreadCtrl& alias = self;
             self = alias;
             return stateOf(self);
         },
         "self-assignment keeps the values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.copyState(), ctrlStateA(t));
    }
}

TEST(ProgressThreadData, CopyAndMoveAssignmentCopyBothWords) {
    Targets t;
    using Data = CProgressThreadCtrl::PROGRESS_THREAD_DATA;
    const struct {
        bool move;
        const char* why;
    } cases[] = {
        {false, "copy assignment"},
        {true, "move assignment copies too; the source keeps its words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Data source;
        source.progressWnd = &t.windows[0];
        source.param = &t.values[0];
        Data target;
        target.progressWnd = &t.windows[1];
        target.param = &t.values[1];
        // Both branches yield the reference the assignment returns, so the next check sees whether
        // operator= returns the target itself.
        Data& returned = c.move ? (target = std::move(source)) : (target = source);
        EXPECT_EQ(&returned, &target);
        EXPECT_EQ(target.progressWnd, &t.windows[0]);
        EXPECT_EQ(target.param, &t.values[0]);
        // In the move case the source is expected to keep both words, so the data type's move
        // assignment acts as a copy.
        EXPECT_EQ(source.progressWnd, &t.windows[0]);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(source.param, &t.values[0]);
    }
}

TEST(ProgressThreadBase, AttachProgressCtrlReachesTheControlWithoutRefusingNull) {
    CProgressCtrl first;
    CProgressCtrl second;
    const struct {
        CProgressCtrl* before;
        CProgressCtrl* attach;
        CProgressCtrl* expected;
        const char* why;
    } cases[] = {
        {nullptr, &first, &first, "a bar into an empty control"},
        {&first, &second, &second, "a new bar replaces the old"},
        {&first, nullptr, nullptr, "null detaches: AttachInput is called with refuseNull false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Work work;
        if (c.before != nullptr) {
            // A first bar is attached beforehand so the replacement and detach cases start from a
            // filled control.
            ASSERT_TRUE(work.AttachProgressCtrl(c.before));
        }
        // Expected true for every case, null included.
        EXPECT_TRUE(work.AttachProgressCtrl(c.attach)) << "AttachInput without refuseNull always attaches";
        EXPECT_EQ(work.control().GetProgress(), c.expected);
        // The bar is also the control's input, so GetInput returns the same address.
        EXPECT_EQ(work.control().GetInput(), static_cast<void*>(c.expected));
        // Attaching a bar leaves the progress window null.
        EXPECT_EQ(work.GetProgress(), nullptr) << "the progress window is another member";
    }
}

TEST(ProgressThreadBase, SetProgressWndStoresWhatGetProgressReturns) {
    CProgressThreadCtrl window;
    CProgressThreadCtrl otherWindow;
    const struct {
        CProgressBase* before;
        CProgressBase* set;
        const char* why;
    } cases[] = {
        {nullptr, &window, "a window"},
        {&window, &otherWindow, "another window replaces it"},
        {&window, nullptr, "null clears it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Work work;
        // SetProgressWnd is protected in the base; Work's using-declaration makes it callable
        // here. The first call gives the second something to replace or clear.
        work.SetProgressWnd(c.before);
        work.SetProgressWnd(c.set);
        EXPECT_EQ(work.GetProgress(), c.set);
        EXPECT_EQ(std::get<0>(work.ownState()), c.set);
        EXPECT_EQ(work.control().GetProgress(), nullptr) << "the progress bar is another member";
    }
}

TEST(ProgressThreadBase, SetProgressShowModeStoresEveryMode) {
    // Every pair of before and after modes, nine in all, including setting the same mode twice.
    const Mode modes[] = {CProgressThreadBase::eHidden, CProgressThreadBase::eControl, CProgressThreadBase::eWindow};
    for (const Mode before : modes) {
        for (const Mode mode : modes) {
            Work work;
            work.SetProgressShowMode(before);
            work.SetProgressShowMode(mode);
            EXPECT_EQ(std::get<4>(work.ownState()), mode) << before << " then " << mode;
        }
    }
}

TEST(ProgressThreadBase, IsCanThreadIsTrueThroughTheBase) {
    const Work work;
    const CProgressThreadBase& base = work;
    // Work does not override IsCanThread, so the call through the base reference runs the base's
    // version. It is expected true whether or not a parent window was given.
    EXPECT_TRUE(base.IsCanThread());
    CWnd parentWnd;
    const Work withParent(&parentWnd);
    EXPECT_TRUE(static_cast<const CProgressThreadBase&>(withParent).IsCanThread());
}

TEST(ProgressThreadCtrl, SetProgressWndNullClearsOnlyTheWindowWord) {
    Targets t;
    CProgressThreadCtrl ctrl;
    fill(ctrl, ctrlStateA(t));
    // Only element 12, the data's progress window, is expected to change; every other value of A
    // stays.
    CtrlState expected = ctrlStateA(t);
    std::get<12>(expected) = nullptr;
    ctrl.SetProgressWndNull();
    EXPECT_EQ(stateOf(ctrl), expected);
    // A second call finds the word already null, so the state is unchanged.
    ctrl.SetProgressWndNull();
    EXPECT_EQ(stateOf(ctrl), expected) << "a second call changes nothing";
}

TEST(ProgressThreadCtrl, GetProgressReturnsTheAttachedBar) {
    CProgressCtrl bar;
    CProgressThreadCtrl ctrl;
    EXPECT_EQ(ctrl.GetProgress(), nullptr);
    // true is refuseNull; with a non-null bar the attach is expected to succeed.
    ASSERT_TRUE(ctrl.AttachInput(&bar, true));
    EXPECT_EQ(ctrl.GetProgress(), &bar);
    // The const overload must return the same bar.
    EXPECT_EQ(static_cast<const CProgressThreadCtrl&>(ctrl).GetProgress(), &bar);
}

TEST(ProgressThreadCtrl, GetThreadIsTheEmbeddedThread) {
    CProgressThreadCtrl ctrl;
    NThread::CProcessThread& thread = ctrl.GetThread();
    // Both overloads return a reference to the same embedded thread, not a copy.
    EXPECT_EQ(&thread, &ctrl.GetThread());
    EXPECT_EQ(&thread, &static_cast<const CProgressThreadCtrl&>(ctrl).GetThread());
    thread.SetRoutine(succeedingRoutine, nullptr);
    EXPECT_EQ(ctrl.GetThread().GetRoutine(), succeedingRoutine)
        << "a routine set through the reference is the control's";
}

// Returns bool only to match Routine; it never returns, it throws.
bool throwingRoutine(void*) { throw std::runtime_error("work failed"); }

TEST(ProgressThreadCtrl, RunThreadReturnsTheThreadsRun) {
    const struct {
        Routine routine;
        bool expected;
        const char* why;
    } cases[] = {
        {nullptr, false, "no routine: Run has nothing to run"},
        {succeedingRoutine, true, "Run of a routine that succeeds"},
        {failingRoutine, false, "Run of a routine that fails"},
        {throwingRoutine, false, "Run of a routine that throws"},
    };
    // Covers no routine, success, failure and a throwing routine. RunThread is expected to turn
    // the throw into false rather than let the exception through.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CProgressThreadCtrl ctrl;
        ctrl.GetThread().SetRoutine(c.routine, nullptr);
        EXPECT_EQ(ctrl.RunThread(), c.expected);
    }
}

TEST(ProgressThreadCtrl, RunThreadRunsTheDerivedWorkOnItsOwnThread) {
    for (const bool outcome : {true, false}) {
        SCOPED_TRACE(outcome);
        Work work;
        work.outcome = outcome;
        // Wiring must come before RunThread, so that the thread has DoWork as its routine.
        work.wireThread();
        EXPECT_EQ(work.control().RunThread(), outcome) << "RunThread passes DoWork's result on";
        // These checks come right after the call, so they rely on RunThread returning only after
        // DoWork has finished; one run per call.
        EXPECT_EQ(work.runs, 1);
        // DoWork ran on a thread other than the test's.
        EXPECT_NE(work.ranOn, std::this_thread::get_id());
    }
}

// A control that counts its destruction.
class CountedCtrl : public CProgressThreadCtrl {
public:
    CountedCtrl() = default;
    explicit CountedCtrl(int* destroyedCounter) : destroyed(destroyedCounter) {}
    // As in Work, override proves that CProgressThreadCtrl's destructor is virtual.
    ~CountedCtrl() override {
        if (destroyed != nullptr) ++*destroyed;
    }
    int* destroyed = nullptr;
};

TEST(ProgressThreadClasses, DeleteThroughTheVirtualDestructorsSinglyAndAsArrays) {
    // AddressSanitizer checks each release against its allocation: a wrong
    // size, a wrong address (CAttachBase is the second base, so its pointer is
    // adjusted) or a missed element shows up as an error or a leak; the counts
    // show that every derived destructor ran. The attached bar is not owned:
    // it is released by the test after the control, and a control that freed
    // it would make that a double free.
    constexpr int kArray = 3;
    const struct {
        std::function<int(int*)> createAndDelete;  // returns how many objects it made
        const char* why;
    } cases[] = {
        {[](int* destroyed) {
             auto* bar = new CProgressCtrl;
             // Deleted through the base pointer, so only the virtual destructor reaches Work's
             // counter.
             CProgressThreadBase* work = new Work(destroyed);
             // The control holds the bar without owning it, so the bar is deleted separately and
             // after the work.
             work->AttachProgressCtrl(bar);
             delete work;
             delete bar;
             return 1;
         },
         "one piece of work through CProgressThreadBase*"},
        {[](int* destroyed) {
             Work* works = new Work[kArray];
             // new[] uses the default constructor, which leaves the counter null, so each element
             // gets the counter afterwards.
             for (int i = 0; i < kArray; ++i) works[i].destroyed = destroyed;
             delete[] works;
             return kArray;
         },
         "an array of work"},
        {[](int* destroyed) {
             // Through the second base the pointer differs from the object's start, and delete
             // must still free the whole CountedCtrl.
             CAttachBase* ctrl = new CountedCtrl(destroyed);
             delete ctrl;
             return 1;
         },
         "one control through CAttachBase*, its second base"},
        {[](int* destroyed) {
             auto* bar = new CProgressCtrl;
             CProgressThreadCtrl* ctrl = new CountedCtrl(destroyed);
             ctrl->AttachInput(bar, false);
             delete ctrl;
             delete bar;
             return 1;
         },
         "one control through CProgressThreadCtrl*"},
        {[](int* destroyed) {
             CountedCtrl* ctrls = new CountedCtrl[kArray];
             for (int i = 0; i < kArray; ++i) ctrls[i].destroyed = destroyed;
             delete[] ctrls;
             return kArray;
         },
         "an array of controls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int destroyed = 0;
        const int made = c.createAndDelete(&destroyed);
        // Each object made must have run its derived destructor exactly once.
        EXPECT_EQ(destroyed, made);
    }
}

TEST(VirtualSlots, ProgressThreadClassesKeepTheFrameworkOrder) {
#if defined(HALVERN_TEST_ITANIUM_X86_64)
    using halvern::test::vtableSlot;
    // Under the Itanium C++ ABI a virtual destructor takes two vtable entries, the complete-object
    // and the deleting destructor. That is why the first listed member of the base sits at slot 2.
    const struct {
        std::ptrdiff_t slot;
        std::ptrdiff_t expected;
        const char* member;
    } cases[] = {
        // Slots 0 and 1 hold the destructor.
        {vtableSlot(&CProgressThreadBase::IsCanThread), 2, "CProgressThreadBase::IsCanThread"},
        {vtableSlot(&CProgressThreadBase::DoWork), 3, "CProgressThreadBase::DoWork"},
        {vtableSlot(&CProgressThreadBase::AttachProgressCtrl), -1, "AttachProgressCtrl is not virtual"},
        // The control keeps its bases' slots: CProgressBase's from 0, CAttachBase's AttachInput at 2.
        {vtableSlot(&CProgressThreadCtrl::SetProgressText), 0, "CProgressThreadCtrl::SetProgressText"},
        {vtableSlot(&CProgressThreadCtrl::ThreadFinished), 7, "CProgressThreadCtrl::ThreadFinished"},
        {vtableSlot(&CProgressThreadCtrl::AttachInput), 2, "CProgressThreadCtrl::AttachInput"},
        {vtableSlot(&CProgressThreadCtrl::RunThread), -1, "RunThread is not virtual"},
    };
    // -1 is the value expected for members that are not virtual; each failure names its member.
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.member;
#else
    // On any other layout the test is reported as skipped rather than passed.
    GTEST_SKIP() << "the slot decoding knows the x86-64 Itanium layout only";
#endif
}

}  // namespace
