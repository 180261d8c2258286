#pragma once
// Stand-ins for the window, progress and thread classes of the closed framework
// that the tool's exported progress-thread classes derive from and embed. They
// keep just enough state for a caller to see what each call did; the framework
// itself is not available on this platform.
//
// The virtual operations are declared in the framework's slot order: programs
// built against it call them by slot, so reordering them breaks those programs.

#include <cstdint>
#include <string>

// These classes stand for ones a shared library exports, and the tool's
// exported classes derive from them: a base may not be less visible than the
// class derived from it.
#if defined(__GNUC__)
#define HALVERN_PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define HALVERN_PLATFORM_EXPORT
#endif

// A window; here it is only ever handed around by pointer.
class HALVERN_PLATFORM_EXPORT CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = default;
    CWnd& operator=(const CWnd&) = default;
    virtual ~CWnd();
};

// A progress-bar control; here it is only ever handed around by pointer.
class HALVERN_PLATFORM_EXPORT CProgressCtrl : public CWnd {};

// Holds one input object by pointer, without owning it.
class HALVERN_PLATFORM_EXPORT CAttachBase {
public:
    CAttachBase() = default;
    CAttachBase(const CAttachBase&) = default;
    CAttachBase& operator=(const CAttachBase&) = default;
    virtual ~CAttachBase();

    // Makes `input` the held object. With refuseNull a null input is refused:
    // the held object stays and false comes back. Otherwise the input replaces
    // the held object (null lets it go) and true comes back.
    virtual bool AttachInput(void* input, bool refuseNull);

    void* GetInput() const { return input; }

private:
    void* input = nullptr;
};

namespace NProgress {

// The receiver of a worker's progress reports. The destructor is protected
// and not virtual: a receiver is never deleted through this base. A new
// receiver has no text, position 0 in the range 0 to 100, nothing done of
// nothing, and is neither canceled, succeeded nor finished.
class HALVERN_PLATFORM_EXPORT CProgressBase {
public:
    virtual void SetProgressText(const char* text);  // null clears the text
    virtual void SetProgressPos(int pos);
    virtual void SetProgressRange(int lower, int upper);
    virtual void SetProgressInfo(std::int64_t done, std::int64_t total);
    virtual bool IsCanceled() const;
    virtual bool IsSucceed() const;
    virtual void EnableSucceed(bool succeed);
    // The worker calls this last; `succeeded` becomes what IsSucceed reports.
    virtual void ThreadFinished(bool succeeded);

    // Asks the worker to stop; it learns of it through IsCanceled.
    void Cancel() { canceled = true; }

    // What the calls above left behind.
    const std::string& GetProgressText() const { return text; }
    int GetProgressPos() const { return pos; }
    int GetProgressLower() const { return lower; }
    int GetProgressUpper() const { return upper; }
    std::int64_t GetProgressDone() const { return done; }
    std::int64_t GetProgressTotal() const { return total; }
    bool IsFinished() const { return finished; }

protected:
    CProgressBase() = default;
    CProgressBase(const CProgressBase&) = default;
    CProgressBase& operator=(const CProgressBase&) = default;
    ~CProgressBase() = default;

private:
    std::string text;
    int pos = 0;
    int lower = 0;
    int upper = 100;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool canceled = false;
    bool succeed = false;
    bool finished = false;
};

}  // namespace NProgress

namespace NThread {

// A routine and its parameter, run on a worker thread of its own. Copies share
// the routine and the parameter; nothing runs between two calls of Run, so
// there is never a running thread to copy.
class HALVERN_PLATFORM_EXPORT CProcessThread {
public:
    // Returns whether the work succeeded.
    using Routine = bool (*)(void* param);

    CProcessThread() = default;
    CProcessThread(const CProcessThread&) = default;
    CProcessThread& operator=(const CProcessThread&) = default;
    ~CProcessThread() = default;

    // A null routine leaves nothing to run.
    void SetRoutine(Routine routine, void* param);
    Routine GetRoutine() const { return routine; }
    void* GetParam() const { return param; }

    // Runs the routine on a new thread and waits for it to end. True only when
    // a routine is set, its thread started and it returned true; a routine
    // that throws, or a thread that cannot start, gives false.
    bool Run();

private:
    Routine routine = nullptr;
    void* param = nullptr;
};

}  // namespace NThread
