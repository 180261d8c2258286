#include "progress_base.h"

#include <system_error>
#include <thread>

// Out of line, so that each class's vtable has one home.
CWnd::~CWnd() = default;

CAttachBase::~CAttachBase() = default;

bool CAttachBase::AttachInput(void* newInput, bool refuseNull) {
    if (refuseNull && newInput == nullptr) return false;
    input = newInput;
    return true;
}

namespace NProgress {

void CProgressBase::SetProgressText(const char* newText) { text = newText != nullptr ? newText : ""; }

void CProgressBase::SetProgressPos(int newPos) { pos = newPos; }

void CProgressBase::SetProgressRange(int newLower, int newUpper) {
    lower = newLower;
    upper = newUpper;
}

void CProgressBase::SetProgressInfo(std::int64_t newDone, std::int64_t newTotal) {
    done = newDone;
    total = newTotal;
}

bool CProgressBase::IsCanceled() const { return canceled; }

bool CProgressBase::IsSucceed() const { return succeed; }

void CProgressBase::EnableSucceed(bool newSucceed) { succeed = newSucceed; }

void CProgressBase::ThreadFinished(bool succeeded) {
    finished = true;
    succeed = succeeded;
}

}  // namespace NProgress

namespace NThread {

void CProcessThread::SetRoutine(Routine newRoutine, void* newParam) {
    routine = newRoutine;
    param = newParam;
}

bool CProcessThread::Run() {
    if (routine == nullptr) return false;
    bool succeeded = false;
    try {
        // An exception must not leave the worker (that would end the process):
        // it is a failed run. join() makes the worker's write of `succeeded`
        // visible here.
        std::thread worker([this, &succeeded] {
            try {
                succeeded = routine(param);
            } catch (...) {
                succeeded = false;
            }
        });
        worker.join();
    } catch (const std::system_error&) {
        return false;  // the thread could not be started
    }
    return succeeded;
}

}  // namespace NThread
