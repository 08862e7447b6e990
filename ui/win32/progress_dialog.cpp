/*
 * Drives a modeless dialog that behaves as a modal one while it is shown. The constructor hands
 * its own object through CreateDialogParamW to DialogProc, which keeps the pointer in the dialog's
 * DWLP_USER slot and reaches the text and the cancel callback by it. With no message loop here,
 * the thread that made the dialog must go on dispatching messages, or the button does not answer.
 */
#include "progress_dialog.h"

#include "app/app_identity.h"
#include "resource.h"
#include "win32_support.h"
#include "window_texts.h"

#include <commctrl.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace trallix::win32 {

namespace {

constexpr int kProgressSteps = 1000;

}  // namespace

ProgressDialog::ProgressDialog(HWND owner, const std::string& text, std::function<void()> cancel)
    : owner_(owner), text_(Widen(text)), cancel_(std::move(cancel))
{
    // WM_INITDIALOG is handled before this call returns, so `text_` must be set by now, while
    // `dialog_` is still null in DialogProc.
    dialog_ = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                   owner, DialogProc, reinterpret_cast<LPARAM>(this));
    if (dialog_ == nullptr) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateDialogParamW");
    }
}

ProgressDialog::~ProgressDialog()
{
    // The owner first, so that it, not another program, becomes active.
    if (shown_) {
        ::EnableWindow(owner_, TRUE);
    }
    ::DestroyWindow(dialog_);
}

void ProgressDialog::Show()
{
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(dialog_, SW_SHOW);
    // Tells the destructor that there is a disabled owner to enable again.
    shown_ = true;
}

void ProgressDialog::SetProgress(std::uint64_t done, std::uint64_t total)
{
    // 3 of 8 gives step 375 of 1000. A `done` beyond `total` fills the bar, as does a `total` of
    // zero, which must not reach the division.
    const std::uint64_t steps =
        total == 0 ? kProgressSteps : std::min(done, total) * kProgressSteps / total;
    ::SendDlgItemMessageW(dialog_, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(steps), 0);
}

INT_PTR CALLBACK ProgressDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_INITDIALOG: {
            ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            const auto* self = reinterpret_cast<const ProgressDialog*>(lParam);
            ::SetWindowTextW(dialog, Widen(kApplicationTitle).c_str());
            ::SetDlgItemTextW(dialog, IDC_PROGRESS_TEXT, self->text_.c_str());
            ::SetDlgItemTextW(dialog, IDCANCEL, Widen(kCancelCaption).c_str());
            ::SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, kProgressSteps);
            return TRUE;
        }
        case WM_COMMAND:
            // "Anuluj" clicked or with Space, Esc, the close box, and Enter,
            // which a dialog sends as IDOK whatever button has the focus.
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
                auto* self =
                    reinterpret_cast<ProgressDialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
                // Nothing closes the dialog here: it stays, its button disabled, until the
                // destructor.
                self->cancel_();
                ::EnableWindow(::GetDlgItem(dialog, IDCANCEL), FALSE);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace trallix::win32
