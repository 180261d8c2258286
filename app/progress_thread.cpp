#include "progress_thread.h"

// Every member is defined here, out of line, so that each one is compiled into
// the tool and reaches its dynamic symbol table even though the tool calls none.

namespace NProgress {

CProgressThreadCtrl::PROGRESS_THREAD_DATA& CProgressThreadCtrl::PROGRESS_THREAD_DATA::operator=(
    const PROGRESS_THREAD_DATA& other) {
    progressWnd = other.progressWnd;
    param = other.param;
    return *this;
}

CProgressThreadCtrl::PROGRESS_THREAD_DATA& CProgressThreadCtrl::PROGRESS_THREAD_DATA::operator=(
    PROGRESS_THREAD_DATA&& other) noexcept {
    progressWnd = other.progressWnd;
    param = other.param;
    return *this;
}

CProgressThreadCtrl::CProgressThreadCtrl() = default;

CProgressThreadCtrl::CProgressThreadCtrl(const CProgressThreadCtrl& other)
    : CProgressBase(other),
      CAttachBase(other),
      thread(other.thread),
      data(other.data),
      userData(other.userData) {}

CProgressThreadCtrl& CProgressThreadCtrl::operator=(const CProgressThreadCtrl& other) {
    CProgressBase::operator=(other);
    CAttachBase::operator=(other);
    thread = other.thread;
    data = other.data;
    userData = other.userData;
    return *this;
}

CProgressThreadCtrl::~CProgressThreadCtrl() = default;

CProgressCtrl* CProgressThreadCtrl::GetProgress() const { return static_cast<CProgressCtrl*>(GetInput()); }

NThread::CProcessThread& CProgressThreadCtrl::GetThread() { return thread; }

bool CProgressThreadCtrl::RunThread() { return thread.Run(); }

void CProgressThreadCtrl::SetProgressWndNull() { data.progressWnd = nullptr; }

CProgressThreadBase::CProgressThreadBase() : CProgressThreadBase(static_cast<CWnd*>(nullptr)) {}

CProgressThreadBase::CProgressThreadBase(CWnd* parentWnd) : parent(parentWnd) {}

CProgressThreadBase::CProgressThreadBase(const CProgressThreadBase& other)
    : progressWnd(other.progressWnd),
      parent(other.parent),
      context(other.context),
      result(other.result),
      ctrl(other.ctrl),
      showMode(other.showMode) {}

CProgressThreadBase& CProgressThreadBase::operator=(const CProgressThreadBase& other) {
    progressWnd = other.progressWnd;
    parent = other.parent;
    context = other.context;
    result = other.result;
    ctrl = other.ctrl;
    showMode = other.showMode;
    return *this;
}

CProgressThreadBase::~CProgressThreadBase() = default;

bool CProgressThreadBase::IsCanThread() const { return true; }

// The control does not own the progress bar, and a null bar must be able to
// detach the current one: hence refuseNull false.
bool CProgressThreadBase::AttachProgressCtrl(CProgressCtrl* progressCtrl) {
    return ctrl.AttachInput(progressCtrl, false);
}

CProgressBase* CProgressThreadBase::GetProgress() const { return progressWnd; }

void CProgressThreadBase::SetProgressShowMode(EProgressMode mode) { showMode = mode; }

void CProgressThreadBase::SetProgressWnd(CProgressBase* wnd) { progressWnd = wnd; }

}  // namespace NProgress
