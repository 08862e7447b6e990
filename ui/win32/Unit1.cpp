/*
 * Builds the main window directly on the Win32 API and turns its messages into calls on
 * controller_, which holds the logic. Messages enter through WindowProc, go on to Handle and from
 * there to the click, drop, menu and paint methods; other methods show dialogs, lines and
 * progress. Work from other threads is queued by PostToUi and run by RunPosted on the window's
 * thread. The constructor creates the controls without a size, and Layout then gives them places,
 * fonts and the scaled picture that painting relies on. Closing shuts the controller down before
 * the window handle is given up.
 */
#include "Unit1.h"

#include "app/app_identity.h"
#include "io/conversion_error.h"
#include "progress_dialog.h"
#include "window_texts.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace trallix {

namespace {

using win32::Widen;

constexpr wchar_t kWindowClass[] = L"TForm1";
constexpr int kGpxId = 101;
constexpr int kUamId = 102;
constexpr int kEmailId = 103;
constexpr int kChosenLineId = 104;
constexpr int kSavedLineId = 105;
// The choices' items; in the system menu the low four bits are the system's.
constexpr UINT kUtf8ChoiceId = 0x0110;
constexpr UINT kLabelNamesChoiceId = 0x0120;
// What the controller's worker posted waits in the window's queue.
constexpr UINT kRunPostedMessage = WM_APP + 1;
// The dialog's frame without a resizing border, a close box only.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets Tab move among the child controls, and WS_EX_ACCEPTFILES is what makes
// WM_DROPFILES arrive.
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES;
// Room for a long path (\\?\ names reach 32767 characters).
constexpr std::size_t kPathCapacity = 32768;

// Must be called directly after the failing function, before another API call can replace the
// thread's last error.
std::system_error LastError(const char* what)
{
    return {static_cast<int>(::GetLastError()), std::system_category(), what};
}

// MulDiv rounds to the nearest pixel: 11 pixels at 144 dpi are 16.5 and give 17. Negative font
// heights keep their sign, so -16 becomes -24.
int Scaled(int pixels, UINT dpi)
{
    return ::MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

RECT ScaledRect(const FormRect& rect, UINT dpi)
{
    // Scales the width itself, not the right edge, so equal controls stay equally wide wherever
    // they sit. At 144 dpi, left 1 and width 1 give 2 and 2, hence right 4; scaling the edge 2
    // would give 3.
    const int left = Scaled(rect.left, dpi);
    const int top = Scaled(rect.top, dpi);
    return {left, top, left + Scaled(rect.width, dpi), top + Scaled(rect.height, dpi)};
}

// Arial, its height given the Windows way (see kFormFontHeight), at `dpi`.
win32::UniqueFont MakeFont(int height, bool bold, UINT dpi)
{
    win32::UniqueFont font(::CreateFontW(Scaled(height, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                                         FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                         DEFAULT_PITCH | FF_SWISS, L"Arial"));
    // Throwing here means a caller never holds an empty font, and Layout stops before it has
    // touched a control.
    if (!font) {
        throw LastError("CreateFontW");
    }
    return font;
}

// The control starts with no size; Layout places it later. For a child window the menu argument
// carries the id, which comes back in the low word of WM_COMMAND.
HWND MakeControl(HWND parent, const wchar_t* windowClass, std::string_view text, DWORD style,
                 int id)
{
    const HWND control = ::CreateWindowExW(
        0, windowClass, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        throw LastError("CreateWindowExW");
    }
    return control;
}

// Filters the Windows way: name, NUL, pattern, ... and a second NUL at the end.
std::wstring DialogFilter(const FileFilter& filter)
{
    std::wstring text;
    for (const FileFilter& entry : {filter, FileFilter{kAnyFileFilter.name, "*.*"}}) {
        text += Widen(entry.name);
        text += L'\0';
        text += Widen(entry.pattern);
        text += L'\0';
    }
    // The second NUL is not appended here: it is the string's own terminator, reached through
    // c_str().
    return text;
}

// The open or save dialog, offering `offered`; nothing when cancelled.
std::optional<std::filesystem::path> RunFileDialog(HWND owner, bool save, const FileFilter& filter,
                                                   const std::filesystem::path& offered)
{
    // Filled with NULs, and the copy below stops one short of the end, so even an overlong offered
    // name stays terminated.
    std::vector<wchar_t> name(kPathCapacity, L'\0');
    const std::wstring& native = offered.native();
    std::copy_n(native.begin(), std::min(native.size(), name.size() - 1), name.begin());
    // The dialog structure keeps bare pointers into this string and into `name`, so both must
    // outlive the call.
    const std::wstring filters = DialogFilter(filter);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    // A typed name is taken whether or not it or its folder exists; the
    // working folder stays, so that a relative name keeps its meaning.
    // No overwrite prompt of the dialog's own: the window asks its one
    // question for every existing file, under one title.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if ((save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog)) == 0) {
        // A name the dialog cannot start with (its folder gone, say) is
        // offered without its folder, then not at all.
        if (::CommDlgExtendedError() != 0 && !offered.empty()) {
            // An error code of 0 means the user cancelled, which is not retried. Otherwise
            // C:\gone\a.gpx is tried again as a.gpx and then as an empty name; an empty name ends
            // the recursion, so there are at most two retries.
            return RunFileDialog(
                owner, save, filter,
                offered.has_parent_path() ? offered.filename() : std::filesystem::path());
        }
        return std::nullopt;
    }
    return std::filesystem::path(name.data());
}

}  // namespace

// The order matters: the class before the window, the window before its children, and Layout last,
// because it moves and measures them all. A step that throws leaves the constructor unfinished,
// and then the destructor does not run.
TForm1::TForm1()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // A static, so the class is registered once per process even if a second form is made;
    // registering the same name again would fail.
    static const ATOM registered = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        // LR_SHARED leaves the icons to the system, so nothing here destroys them.
        windowClass.hIcon = static_cast<HICON>(
            ::LoadImageW(instance, L"MAINICON", IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                         ::GetSystemMetrics(SM_CYICON), LR_SHARED));
        windowClass.hIconSm = static_cast<HICON>(
            ::LoadImageW(instance, L"MAINICON", IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                         ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = kWindowClass;
        return ::RegisterClassExW(&windowClass);
    }();
    if (registered == 0) {
        throw LastError("RegisterClassExW");
    }
    // Kept at the resource's own size. Layout scales from this original each time, so repeated DPI
    // changes do not add up their losses.
    tlo_.reset(static_cast<HBITMAP>(
        ::LoadImageW(instance, L"TLO", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!tlo_) {
        throw LastError("LoadImageW");
    }

    // Hidden until placed, at the size its screen's DPI gives it.
    if (::CreateWindowExW(kFormExStyle, kWindowClass, Widen(WindowCaption()).c_str(), kFormStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance,
                          this) == nullptr) {
        throw LastError("CreateWindowExW");
    }
    // Form1 is already set at this point: WM_NCCREATE arrived inside CreateWindowExW, and
    // WindowProc stored the handle. From here on PostToUi has a window to wake.
    postTarget_ = Form1;
    // Created in tab order: each after the one before.
    UAM = MakeControl(Form1, L"BUTTON", kUamButtonCaption, WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
                      kUamId);
    // Disabled until EnableConvert switches it on.
    GPX = MakeControl(Form1, L"BUTTON", kGpxButtonCaption,
                      WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON | BS_NOTIFY, kGpxId);
    // A link reached by Tab, drawn as a bold label over the picture.
    email = MakeControl(Form1, L"BUTTON", kEmailCaption, WS_TABSTOP | BS_OWNERDRAW, kEmailId);
    // SS_NOTIFY: the pointer over a line reaches it, and so its tooltip.
    chosenLine_ =
        MakeControl(Form1, L"STATIC", "", SS_OWNERDRAW | SS_NOPREFIX | SS_NOTIFY, kChosenLineId);
    savedLine_ =
        MakeControl(Form1, L"STATIC", "", SS_OWNERDRAW | SS_NOPREFIX | SS_NOTIFY, kSavedLineId);
    // Show and WM_ACTIVATE take the control to focus from here.
    focus_ = UAM;

    // A failure is tolerated: with tooltip_ null, AddTooltip and SetTooltip do nothing and the
    // window works without tips.
    tooltip_ =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance, nullptr);
    AddTooltip(email, EmailTooltip());
    // Registered with empty text now, because SetTooltip can only change a tool that already
    // exists.
    AddTooltip(chosenLine_, "");
    AddTooltip(savedLine_, "");
    AddChoicesToSystemMenu();
    Layout(::GetDpiForWindow(Form1));
}

TForm1::~TForm1()
{
    // Form1 is null if the user has closed the window already. DestroyWindow sends WM_DESTROY
    // before it returns, which calls Shutdown too, so Shutdown has to stand being called twice.
    if (Form1 != nullptr) {
        ::DestroyWindow(Form1);
    }
    // No run may outlive the window it reports to.
    controller_.Shutdown();
}

void TForm1::Show(int showCommand)
{
    // Starts as the wanted client area and is widened by the caption and frame, so the picture
    // fits exactly inside.
    RECT frame{0, 0, Scaled(kFormWidth, dpi_), Scaled(kFormHeight, dpi_)};
    ::AdjustWindowRectExForDpi(&frame, kFormStyle, FALSE, kFormExStyle, dpi_);
    // The work area leaves out the taskbar. The window is centred in it: 1920 wide with a window
    // of 260 gives a left edge of 830.
    RECT desktop{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(Form1, nullptr, desktop.left + (desktop.right - desktop.left - width) / 2,
                   desktop.top + (desktop.bottom - desktop.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(Form1, showCommand);
    ::SetFocus(focus_);
}

void TForm1::ChooseSourceFile(const std::filesystem::path& path)
{
    controller_.Choose(path);
}

void TForm1::UAMClick()
{
    controller_.ChooseWithDialog();
}

void TForm1::GPXClick()
{
    controller_.Convert();
}

void TForm1::emailClick()
{
    controller_.Email();
}

bool TForm1::OpenLink(const std::string& link)
{
    // Above 32 when a program took the link.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        ::GetDesktopWindow(), L"open", Widen(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

void TForm1::AddTooltip(HWND control, const std::string& text)
{
    if (tooltip_ == nullptr) {
        return;
    }
    // A local buffer is enough, because SendMessageW returns only after the tooltip has taken the
    // text. TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself.
    std::wstring tip = Widen(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Form1;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = tip.data();
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::SetTooltip(HWND control, const std::string& text)
{
    if (tooltip_ == nullptr) {
        return;
    }
    std::wstring tip = Widen(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The pair hwnd and uId must match what AddTooltip registered, or the tooltip finds no tool to
    // update.
    tool.hwnd = Form1;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = tip.data();
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::ShowNotice(const std::string& text, const std::string& detail)
{
    const std::string shown = text + "\n\n" + detail;
    ::MessageBoxW(Form1, Widen(shown).c_str(), Widen(kApplicationTitle).c_str(), MB_OK);
}

void TForm1::EnableConvert(bool enabled)
{
    // The focus moves away first, since a disabled button that kept it would leave the keyboard
    // without effect. focus_ is checked as well, for the case that the window is inactive and
    // would return to GPX later.
    if (!enabled && (::GetFocus() == GPX || focus_ == GPX)) {
        focus_ = UAM;
        ::SetFocus(UAM);
    }
    ::EnableWindow(GPX, enabled ? TRUE : FALSE);
}

bool TForm1::AskQuestion(const std::string& question)
{
    // The ampersand makes the first letter the button's access key.
    const std::wstring yes = L"&" + Widen(kYesCaption);
    const std::wstring no = L"&" + Widen(kNoCaption);
    const TASKDIALOG_BUTTON buttons[] = {{IDYES, yes.c_str()}, {IDNO, no.c_str()}};
    const std::wstring title = Widen(kApplicationTitle);
    const std::wstring content = Widen(question);
    // The structure only points at the strings above, so they are named locals that last until the
    // dialog closes.
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = Form1;
    // Esc and the close box answer "Nie".
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = content.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = IDNO;
    // Everything but a clear yes counts as no: Esc returns another id than IDYES, and a dialog
    // that cannot be shown returns false.
    int pressed = IDNO;
    if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        return false;
    }
    return pressed == IDYES;
}

std::optional<std::filesystem::path> TForm1::PickFile(FilePick pick,
                                                      const std::filesystem::path& offered)
{
    // Every pick except OpenUam gets a save dialog, and only SaveGpx the GPX filter; any other
    // pick saves with the UAM filter.
    return RunFileDialog(Form1, pick != FilePick::OpenUam,
                         pick == FilePick::SaveGpx ? kGpxFilter : kUamFilter, offered);
}

void TForm1::ShowProgress(const std::string& text, std::uint64_t done, std::uint64_t total)
{
    // Made on the first call and kept until HideProgress, so `text` matters only on that first
    // call.
    if (!progress_) {
        progress_ =
            std::make_unique<win32::ProgressDialog>(Form1, text, [this] { controller_.Cancel(); });
    }
    // Set before the dialog is shown, so that it does not first appear with an old or empty state.
    progress_->SetProgress(done, total);
    if (!progress_->Shown()) {
        progress_->Show();
    }
}

void TForm1::HideProgress()
{
    progress_.reset();
}

// Posted, not sent, so that WM_CLOSE is handled after the caller has returned and not in the
// middle of its work.
void TForm1::CloseWindow()
{
    ::PostMessageW(Form1, WM_CLOSE, 0, 0);
}

void TForm1::PostToUi(std::function<void()> task)
{
    {
        // The lock covers only the queue. The task goes in before the message goes out, so the
        // message finds it there.
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    // Read once into a local, so the handle tested is the one used even if WM_DESTROY clears
    // postTarget_ in between.
    if (const HWND target = postTarget_) {
        ::PostMessageW(target, kRunPostedMessage, 0, 0);
    }
}

// One task a message, taken off under the lock and run without it: a task
// may open a dialog, whose own loop brings the next message here.
void TForm1::RunPosted()
{
    std::function<void()> task;
    {
        const std::lock_guard lock(postedMutex_);
        // A message can find the queue empty; it is then ignored.
        if (posted_.empty()) {
            return;
        }
        // Taken from the front, so tasks start in the order they were posted.
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    task();
}

// Runs at the end of construction and again after each DPI change. It renders the picture once at
// the new size, so painting is a plain copy.
void TForm1::Layout(UINT dpi)
{
    dpi_ = dpi;
    // The earlier fonts stay until no control uses them.
    win32::UniqueFont formFont = MakeFont(kFormFontHeight, false, dpi);
    win32::UniqueFont boldFont = MakeFont(kFormFontHeight, true, dpi);
    win32::UniqueFont buttonFont = MakeFont(kButtonFontHeight, true, dpi);

    const int width = Scaled(kFormWidth, dpi);
    const int height = Scaled(kFormHeight, dpi);
    {
        // The inner block ends the selections and device contexts before the rest goes on: GDI
        // lets a bitmap be selected into only one context at a time, and Paint and DrawItem select
        // picture_ into their own.
        const win32::WindowDc screen(Form1);
        // Made compatible with the window's context; a fresh memory context would give a
        // monochrome bitmap.
        picture_.reset(::CreateCompatibleBitmap(screen.Get(), width, height));
        const win32::MemoryDc target(screen.Get());
        const win32::Selected drawn(target.Get(), picture_.get());
        const win32::MemoryDc source(screen.Get());
        const win32::Selected picture(source.Get(), tlo_.get());
        // The true size of the original, so the whole of it is stretched. HALFTONE mode smooths
        // the result, and GDI asks for the brush origin to be set after choosing it.
        BITMAP size{};
        ::GetObjectW(tlo_.get(), sizeof size, &size);
        ::SetStretchBltMode(target.Get(), HALFTONE);
        ::SetBrushOrgEx(target.Get(), 0, 0, nullptr);
        ::StretchBlt(target.Get(), 0, 0, width, height, source.Get(), 0, 0, size.bmWidth,
                     size.bmHeight, SRCCOPY);
    }

    const auto place = [](HWND control, const RECT& rect, HFONT font) {
        ::SetWindowPos(control, nullptr, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    };
    place(GPX, ScaledRect(kGpxRect, dpi), buttonFont.get());
    place(UAM, ScaledRect(kUamRect, dpi), buttonFont.get());
    place(chosenLine_, ScaledRect(kChosenFileRect, dpi), formFont.get());
    place(savedLine_, ScaledRect(kSavedLineRect, dpi), formFont.get());

    // The link as wide as its text needs, within the window.
    RECT link = ScaledRect(kEmailRect, dpi);
    {
        const win32::WindowDc screen(Form1);
        const win32::Selected font(screen.Get(), boldFont.get());
        const std::wstring caption = Widen(kEmailCaption);
        SIZE text{};
        ::GetTextExtentPoint32W(screen.Get(), caption.c_str(), static_cast<int>(caption.size()),
                                &text);
        // Two spare pixels, scaled, beside the measured text.
        const int needed = text.cx + Scaled(2, dpi);
        // Grows to the right first and, at the window's edge, to the left. In a window 375 wide, a
        // link at 300 that needs 100 gets right edge 375 and left edge 275.
        if (link.right - link.left < needed) {
            link.right = std::min<LONG>(width, link.left + needed);
            link.left = link.right - needed;
        }
    }
    place(email, link, boldFont.get());
    // WM_SETFONT does not hand a font over to the control, so the old ones may go only now that
    // each control has its new one.
    formFont_ = std::move(formFont);
    boldFont_ = std::move(boldFont);
    buttonFont_ = std::move(buttonFont);
    ::InvalidateRect(Form1, nullptr, FALSE);
}

void TForm1::Paint(HDC dc) const
{
    // Needs picture_ from Layout, which is already scaled to dpi_; hence one BitBlt without
    // stretching.
    const win32::MemoryDc source(dc);
    const win32::Selected picture(source.Get(), picture_.get());
    ::BitBlt(dc, 0, 0, Scaled(kFormWidth, dpi_), Scaled(kFormHeight, dpi_), source.Get(), 0, 0,
             SRCCOPY);
}

// The link and the two lines: their part of the picture, then their text.
void TForm1::DrawItem(const DRAWITEMSTRUCT& item) const
{
    // The same rectangle in the form's coordinates. It tells which part of the picture lies behind
    // the control, while item.rcItem remains the target in the control's own coordinates.
    RECT place = item.rcItem;
    ::MapWindowPoints(item.hwndItem, Form1, reinterpret_cast<POINT*>(&place), 2);
    {
        const win32::MemoryDc source(item.hDC);
        const win32::Selected picture(source.Get(), picture_.get());
        ::BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
                 item.rcItem.bottom - item.rcItem.top, source.Get(), place.left, place.top,
                 SRCCOPY);
    }
    const int length = ::GetWindowTextLengthW(item.hwndItem);
    // One extra character for the terminator that GetWindowTextW writes; the resize afterwards
    // drops it again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(item.hwndItem, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    const bool link = item.hwndItem == email;
    const win32::Selected font(item.hDC, link ? boldFont_.get() : formFont_.get());
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, RGB(0, 0, 0));
    // The two lines are cut with an ellipsis when too long; the link is not, since Layout made it
    // as wide as its text.
    RECT bounds = item.rcItem;
    ::DrawTextW(item.hDC, text.c_str(), length, &bounds,
                DT_SINGLELINE | DT_NOPREFIX | (link ? 0U : DT_END_ELLIPSIS));
    // Of the owner-drawn controls only the link can take the focus by Tab. The system sets
    // ODS_NOFOCUSRECT when focus marks are to stay hidden.
    if (link && (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        ::DrawFocusRect(item.hDC, &item.rcItem);
    }
}

HWND TForm1::Line(WindowLine which) const
{
    return which == WindowLine::Chosen ? chosenLine_ : savedLine_;
}

void TForm1::SetLine(WindowLine which, const std::string& text, const std::string& tooltip)
{
    // The background is not erased on the redraw, because DrawItem copies the picture over the old
    // text.
    const HWND line = Line(which);
    ::SetWindowTextW(line, Widen(text).c_str());
    SetTooltip(line, tooltip);
    ::InvalidateRect(line, nullptr, FALSE);
}

int TForm1::LineWidth(WindowLine which) const
{
    RECT place{};
    ::GetClientRect(Line(which), &place);
    return place.right - place.left;
}

// Measures with formFont_, the font DrawItem uses for the lines, so the result can be compared
// directly with LineWidth.
int TForm1::TextWidth(WindowLine which, const std::string& text) const
{
    const win32::WindowDc screen(Line(which));
    const win32::Selected font(screen.Get(), formFont_.get());
    const std::wstring wide = Widen(text);
    SIZE size{};
    ::GetTextExtentPoint32W(screen.Get(), wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
}

void TForm1::TakeDroppedFile(HDROP drop)
{
    // Releases the drop handle on each way out, including the early return and an exception.
    const struct Finished {
        HDROP drop;
        ~Finished() { ::DragFinish(drop); }
    } finished{drop};
    if (controller_.Running()) {
        return;
    }
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::filesystem::path> paths;
    for (UINT i = 0; i < count; ++i) {
        // Asked without a buffer, the function gives the length without the terminator, hence the
        // extra character below.
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        ::DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        paths.emplace_back(name);
    }
    // The controller refuses a drop holding anything but UAM and GPX files.
    controller_.Drop(paths);
}

// Sorts first by notification code, then by id. The focus codes arrive only from controls created
// with BS_NOTIFY.
void TForm1::OnCommand(int id, int code, HWND control)
{
    switch (code) {
        case BN_SETFOCUS:
        case BN_KILLFOCUS:
            // The focused button is the one Enter presses, and shows it.
            if (control == GPX || control == UAM) {
                ::SendMessageW(control, BM_SETSTYLE,
                               code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
            }
            return;
        // BN_CLICKED is 0, and an IDOK produced by Enter comes with code 0 as well, so both go on
        // to the ids below.
        case BN_CLICKED:
            break;
        default:
            return;
    }
    if (id == IDOK) {
        // Enter on the link, which is no push button.
        if (::GetFocus() == email) {
            emailClick();
        }
        return;
    }
    // Handled before the check for a running conversion, so the link works during one.
    if (id == kEmailId) {
        emailClick();
        return;
    }
    // No second run, and no other file, while one runs.
    if (controller_.Running()) {
        return;
    }
    if (id == kUamId) {
        UAMClick();
    } else if (id == kGpxId && ::IsWindowEnabled(GPX) != 0) {
        GPXClick();
    }
}

namespace {

// One table serves both menus, the check marks and the command lookup, so an entry added to it
// appears in all of them.
struct ChoiceItem {
    WindowChoice choice;
    UINT id;
};
constexpr ChoiceItem kChoiceItems[] = {{WindowChoice::Utf8Texts, kUtf8ChoiceId},
                                       {WindowChoice::LabelNames, kLabelNamesChoiceId}};

void AppendChoices(HMENU menu)
{
    for (const ChoiceItem& item : kChoiceItems) {
        ::AppendMenuW(menu, MF_STRING, item.id, Widen(ChoiceCaption(item.choice)).c_str());
    }
}

}  // namespace

void TForm1::AddChoicesToSystemMenu()
{
    // FALSE gives this window's own copy, which may be changed; TRUE would restore the standard
    // menu and lose the added items.
    const HMENU menu = ::GetSystemMenu(Form1, FALSE);
    if (menu == nullptr) {
        return;
    }
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendChoices(menu);
    CheckChoices(menu);
}

// The marks are read from the controller each time, so this class keeps no second copy of the
// choices.
void TForm1::CheckChoices(HMENU menu) const
{
    for (const ChoiceItem& item : kChoiceItems) {
        const UINT check = controller_.ChoiceOn(item.choice) ? MF_CHECKED : MF_UNCHECKED;
        ::CheckMenuItem(menu, item.id, static_cast<UINT>(MF_BYCOMMAND) | check);
    }
}

// Returns whether the command was one of the choices, so that WM_SYSCOMMAND can pass the others,
// such as move and close, on to the system.
bool TForm1::TakeChoiceCommand(UINT command)
{
    for (const ChoiceItem& item : kChoiceItems) {
        if (item.id == command) {
            controller_.ToggleChoice(item.choice);
            // Only the system menu needs refreshing; the popup is built anew each time it opens.
            CheckChoices(::GetSystemMenu(Form1, FALSE));
            return true;
        }
    }
    return false;
}

void TForm1::ShowChoicesMenu(LPARAM where)
{
    // Destroys the menu on each return. DestroyMenu on the null of a failed creation just fails.
    const struct OwnedMenu {
        HMENU menu = ::CreatePopupMenu();
        ~OwnedMenu() { ::DestroyMenu(menu); }
    } popup;
    if (popup.menu == nullptr) {
        return;
    }
    AppendChoices(popup.menu);
    CheckChoices(popup.menu);
    // These macros keep the sign, which matters on a screen left of or above the main one, where
    // coordinates are negative.
    POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    // From the keyboard (Shift+F10, the Menu key): at the window's corner.
    if (where == -1) {
        at = {0, 0};
        ::ClientToScreen(Form1, &at);
    }
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command. It gives 0
    // when the menu is dismissed, which matches no entry.
    const auto command = static_cast<UINT>(::TrackPopupMenu(
        popup.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, Form1, nullptr));
    TakeChoiceCommand(command);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // CreateWindowExW passes the object as its last argument. Form1 must be set here, because
    // Handle uses it for the messages that follow during creation.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Form1 = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, when no object is
    // attached yet.
    if (form == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // Nothing may be thrown through the system's code that called us.
    try {
        return form->Handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        form->controller_.ShowFailure(trallix::Describe(trallix::FailureReason(error)));
    } catch (...) {
        form->controller_.ShowFailure("unknown error");
    }
    return 0;
}

// A case that returns has dealt with the message; one that breaks leaves it to DefWindowProcW at
// the end.
LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_DRAWITEM:
            DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_ERASEBKGND:
            return 1;  // the picture covers it all
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(Form1, &paint);
            Paint(dc);
            ::EndPaint(Form1, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:  // themed buttons ask for what lies behind them
            Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_SETCURSOR:
            // HTCLIENT limits the hand to the link itself; TRUE stops the system from setting the
            // class's arrow again.
            if (reinterpret_cast<HWND>(wParam) == email && LOWORD(lParam) == HTCLIENT) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits for itself. The choice ids have them clear, so
            // 0x0110 comes through the mask unchanged.
            if (TakeChoiceCommand(static_cast<UINT>(wParam & 0xFFF0U))) {
                return 0;
            }
            break;
        case WM_CONTEXTMENU:
            ShowChoicesMenu(lParam);
            return 0;
        case WM_ACTIVATE:
            // Back to the control that had the focus, or to "Plik *.UAM".
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Remembered only if it is one of this window's controls, as the focus may already
                // be elsewhere.
                const HWND focused = ::GetFocus();
                if (focused != nullptr && ::IsChild(Form1, focused) != 0) {
                    focus_ = focused;
                }
            } else {
                ::SetFocus(focus_ != nullptr && ::IsWindowEnabled(focus_) != 0 ? focus_ : UAM);
            }
            return 0;
        case WM_DPICHANGED: {
            // Windows proposes a rectangle that suits the new screen. The frame takes it first,
            // then Layout fits the contents to the new DPI.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(Form1, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(HIWORD(wParam));
            return 0;
        }
        case WM_DROPFILES:
            TakeDroppedFile(reinterpret_cast<HDROP>(wParam));
            return 0;
        case kRunPostedMessage:
            RunPosted();
            return 0;
        case WM_CLOSE:
            // A running conversion stops first; its temporary file goes with it.
            if (controller_.RequestClose()) {
                ::DestroyWindow(Form1);
            }
            // Also returned when RequestClose says no: passing the message on would let the
            // default handling destroy the window.
            return 0;
        case WM_ENDSESSION:
            // No later message may come: the run ends here.
            if (wParam != 0) {
                // wParam is 0 when the end of the session was called off, and then the run goes
                // on.
                controller_.Shutdown();
            }
            return 0;
        case WM_DESTROY:
            // The run is ended while the window still exists; after that no more messages are
            // posted to its handle.
            controller_.Shutdown();
            postTarget_ = nullptr;
            ::PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            // The last message of the window. The handle is saved for the default handling, and
            // clearing Form1 tells the destructor that nothing is left to destroy.
            const HWND window = Form1;
            Form1 = nullptr;
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return ::DefWindowProcW(Form1, message, wParam, lParam);
}

}  // namespace trallix
