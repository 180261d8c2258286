#pragma once
// The progress-thread classes the tool exports for programs that load it: a
// base for work that runs on a thread of its own and reports its progress, and
// the control that holds that thread and the progress bar it reports to.
// Nothing in the tool calls them; app/CMakeLists.txt keeps their members in
// the executable's dynamic symbol table all the same.

#include <cstdint>

#include "progress_base.h"

#if defined(__GNUC__)
#define HALVERN_EXPORT __attribute__((visibility("default")))
#else
#define HALVERN_EXPORT
#endif

namespace NProgress {

// Reports progress (through its CProgressBase part) to the progress bar it
// holds (through its CAttachBase part), and runs the work's thread.
class HALVERN_EXPORT CProgressThreadCtrl : public CProgressBase, public CAttachBase {
public:
    // What the worker reports to.
    struct HALVERN_EXPORT PROGRESS_THREAD_DATA {
        CProgressBase* progressWnd = nullptr;  // the progress window; null: none
        void* param = nullptr;                 // the owner's value for the worker, not owned

        PROGRESS_THREAD_DATA() = default;
        PROGRESS_THREAD_DATA(const PROGRESS_THREAD_DATA&) = default;
        PROGRESS_THREAD_DATA(PROGRESS_THREAD_DATA&&) noexcept = default;
        ~PROGRESS_THREAD_DATA() = default;
        // Both copy the two words; a moved-from value keeps them.
        PROGRESS_THREAD_DATA& operator=(const PROGRESS_THREAD_DATA& other);
        PROGRESS_THREAD_DATA& operator=(PROGRESS_THREAD_DATA&& other) noexcept;
    };

    CProgressThreadCtrl();
    // The two bases, the thread and the remaining words, in that order.
    CProgressThreadCtrl(const CProgressThreadCtrl& other);
    CProgressThreadCtrl& operator=(const CProgressThreadCtrl& other);
    ~CProgressThreadCtrl() override;

    // The progress bar attached through AttachInput; null when none is.
    CProgressCtrl* GetProgress() const;
    NThread::CProcessThread& GetThread();
    const NThread::CProcessThread& GetThread() const { return thread; }
    // What the thread's Run returns.
    bool RunThread();
    // Forgets the progress window; the parameter stays.
    void SetProgressWndNull();

    PROGRESS_THREAD_DATA& GetThreadData() { return data; }
    const PROGRESS_THREAD_DATA& GetThreadData() const { return data; }
    // A value of the owner's choosing, kept with the control and copied with it.
    std::intptr_t GetUserData() const { return userData; }
    void SetUserData(std::intptr_t value) { userData = value; }

private:
    NThread::CProcessThread thread;
    PROGRESS_THREAD_DATA data;
    std::intptr_t userData = 0;
};

// Base of a piece of work that runs on the embedded control's thread. A
// derived class supplies the work (DoWork) and sets the thread's routine to
// call it; it must set the routine again in a copy, whose thread would
// otherwise still call the original.
class HALVERN_EXPORT CProgressThreadBase {
public:
    // Where the progress is shown.
    enum EProgressMode {
        eHidden = 0,   // nowhere
        eControl = 1,  // in the attached progress bar
        eWindow = 2,   // in the progress window
    };

    // No parent window.
    CProgressThreadBase();
    explicit CProgressThreadBase(CWnd* parentWnd);
    // Every member; the control through its own copy and assignment.
    CProgressThreadBase(const CProgressThreadBase& other);
    CProgressThreadBase& operator=(const CProgressThreadBase& other);
    virtual ~CProgressThreadBase();

    // Whether the work may run on a thread of its own: always.
    virtual bool IsCanThread() const;
    // The work itself; returns whether it succeeded.
    virtual bool DoWork() = 0;

    // Attaches the progress bar to the embedded control; null detaches it.
    // Returns what the control's AttachInput returns.
    bool AttachProgressCtrl(CProgressCtrl* progressCtrl);
    CProgressBase* GetProgress() const;
    void SetProgressShowMode(EProgressMode mode);

protected:
    void SetProgressWnd(CProgressBase* wnd);

    CProgressBase* progressWnd = nullptr;  // not owned
    CWnd* parent = nullptr;                // the parent window given at construction, not owned
    void* context = nullptr;               // the derived class's value for its work, not owned
    std::intptr_t result = 0;              // a result code the derived class's work leaves
    CProgressThreadCtrl ctrl;
    EProgressMode showMode = eHidden;
};

}  // namespace NProgress
