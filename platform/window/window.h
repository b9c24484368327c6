// The window system as the client sees it: Win32-shaped, in our own names.
// This header is all that config/ and shell/ know of windows. Two heights
// implement it: win32/ maps it onto user32 (the Windows program); layer/common/
// is our own user32 behaviour over a driver (layer/driver.h): x11/ for the
// Linux program, scripted/ for the unit tests of both builds.
// Start reading at the message loop and dialogBox.
#pragma once

#include <cstdint>
#include <memory>

// ---- Handles and basic types -------------------------------------------------

struct Window;                       // opaque: a top-level window or a control
using WindowHandle = Window*;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

using WindowProc = LResult (*)(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Answers TRUE (1) when it handled the message; for WM_INITDIALOG, TRUE lets
// the layer set the first focus and FALSE means the procedure set it itself.
using DialogProc = std::intptr_t (*)(WindowHandle dialog, unsigned message, WParam wParam, LParam lParam);

struct Rect {
    int left, top, right, bottom;
};

constexpr unsigned short loWord(std::uintptr_t v) { return static_cast<unsigned short>(v & 0xFFFF); }
constexpr unsigned short hiWord(std::uintptr_t v) { return static_cast<unsigned short>((v >> 16) & 0xFFFF); }
constexpr WParam makeWParam(unsigned lo, unsigned hi) { return (WParam(hi & 0xFFFF) << 16) | (lo & 0xFFFF); }
constexpr LParam makeLParam(int lo, int hi) {
    return static_cast<LParam>(static_cast<std::int32_t>((std::uint32_t(hi & 0xFFFF) << 16) | std::uint32_t(lo & 0xFFFF)));
}

// ---- Messages (Win32 numbers: the phone receives some of them on the wire) ---

constexpr unsigned WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_SIZE = 0x0005,
                   WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C,
                   WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
                   WM_QUIT = 0x0012, WM_SHOWWINDOW = 0x0018, WM_NEXTDLGCTL = 0x0028, WM_GETDLGCODE = 0x0087,
                   WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_DEADCHAR = 0x0103,
                   WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106, WM_INITDIALOG = 0x0110,
                   WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_ENTERIDLE = 0x0121,
                   WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                   WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                   WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                   WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_CAPTURECHANGED = 0x0215;

constexpr unsigned BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5;
constexpr unsigned DM_GETDEFID = 0x0400, DM_SETDEFID = 0x0401, DC_HASDEFID = 0x534B;

// WM_COMMAND notification codes
constexpr unsigned BN_CLICKED = 0, EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300,
                   EN_UPDATE = 0x0400;

constexpr int IDOK = 1, IDCANCEL = 2;
constexpr unsigned BST_UNCHECKED = 0, BST_CHECKED = 1;

// WM_SIZE kinds
constexpr unsigned SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;

// Mouse message flags (state after the event)
constexpr unsigned MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                   MK_MBUTTON = 0x10;

// Key-message lParam bits
constexpr std::uint32_t KEYDATA_EXTENDED = 1u << 24, KEYDATA_ALT = 1u << 29, KEYDATA_PREVIOUS = 1u << 30,
                        KEYDATA_TRANSITION = 1u << 31;

// ---- Virtual-key codes ---------------------------------------------------------

constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_BACK = 0x08,
              VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
              VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
              VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
              VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
              VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60,
              VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
              VK_F1 = 0x70, VK_F4 = 0x73, VK_F10 = 0x79, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
              VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
              VK_RMENU = 0xA5;
// Browser and media keys: extended keys on every keyboard that has them.
constexpr int VK_BROWSER_BACK = 0xA6, VK_BROWSER_FORWARD = 0xA7, VK_BROWSER_REFRESH = 0xA8,
              VK_BROWSER_STOP = 0xA9, VK_BROWSER_SEARCH = 0xAA, VK_BROWSER_FAVORITES = 0xAB,
              VK_BROWSER_HOME = 0xAC, VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF,
              VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2,
              VK_MEDIA_PLAY_PAUSE = 0xB3, VK_LAUNCH_MAIL = 0xB4, VK_LAUNCH_MEDIA_SELECT = 0xB5,
              VK_LAUNCH_APP2 = 0xB7;
// Punctuation keys, named by their US-layout characters; other layouts put
// their own characters on them (and German and French move some codes).
constexpr int VK_OEM_1 = 0xBA /* ;: */, VK_OEM_PLUS = 0xBB /* =+ */, VK_OEM_COMMA = 0xBC /* ,< */,
              VK_OEM_MINUS = 0xBD /* -_ */, VK_OEM_PERIOD = 0xBE /* .> */, VK_OEM_2 = 0xBF /* /? */,
              VK_OEM_3 = 0xC0 /* `~ */, VK_OEM_4 = 0xDB /* [{ */, VK_OEM_5 = 0xDC /* \| */,
              VK_OEM_6 = 0xDD /* ]} */, VK_OEM_7 = 0xDE /* '" */, VK_OEM_8 = 0xDF,
              VK_OEM_102 = 0xE2 /* <> beside the left Shift */;

// ---- Styles ---------------------------------------------------------------------

constexpr std::uint32_t WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                        WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CAPTION = 0x00C00000,
                        WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000, WS_SYSMENU = 0x00080000,
                        WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                        WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000;

constexpr std::uint32_t DS_SYSMODAL = 0x02, DS_3DLOOK = 0x04, DS_NOFAILCREATE = 0x10, DS_SETFONT = 0x40,
                        DS_MODALFRAME = 0x80, DS_NOIDLEMSG = 0x100, DS_SETFOREGROUND = 0x200;

constexpr std::uint32_t BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9,
                        ES_PASSWORD = 0x20, ES_AUTOHSCROLL = 0x80;

constexpr std::uint32_t CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5;

// createWindow flags. DPI-unaware: the window is laid out, drawn and given
// pointer positions in 96-dpi pixels, and the window system shows it at the
// desktop's scale (Windows: the unaware thread DPI context around its creation).
constexpr unsigned WINDOW_DPI_UNAWARE = 0x1;

constexpr unsigned SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10;
inline const WindowHandle HWND_TOP = nullptr;

constexpr unsigned MB_OK = 0x0, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30;

constexpr unsigned DT_CENTER = 0x1, DT_VCENTER = 0x4, DT_SINGLELINE = 0x20, DT_NOPREFIX = 0x800;

constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_3DFACE = 15;

// Accelerator entry flags
constexpr unsigned char FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;

// ---- Resources the layer consumes ------------------------------------------------

// A 16-colour picture: `rows` holds height strings of width characters, each a
// palette index '0'-'9' / 'a'-'f', or ' ' for a transparent pixel.
struct IconImage {
    int width, height;
    const char* const* rows;
    const std::uint32_t* palette;  // 16 entries, 0xAARRGGBB
};

struct Icon {
    const IconImage* images;  // largest first
    int imageCount;
};

struct WindowClass {
    const char* className;
    std::uint32_t style;        // CS_*
    WindowProc windowProc;
    const Icon* largeIcon;      // may be null
    const Icon* smallIcon;      // may be null
    int background;             // COLOR_* + 1, 0 for none
};

struct DialogItemTemplate {
    const char* className;      // "Button", "Edit" or "Static"
    const char* text;           // may be empty
    int id;
    std::uint32_t style;        // WS_* | BS_* | ES_*
    int x, y, cx, cy;           // dialog units
};

struct DialogTemplate {
    std::uint32_t style;        // WS_* | DS_*
    int x, y, cx, cy;           // dialog units
    const char* caption;
    int pointSize;
    const char* faceName;
    const DialogItemTemplate* items;
    int itemCount;
};

struct Accelerator {
    unsigned char flags;        // FVIRTKEY, FSHIFT, FCONTROL, FALT
    unsigned short key;         // character (no FVIRTKEY) or virtual-key code
    unsigned short command;
};

struct KeyInput;  // the display's report of a key: the window layer's own (driver.h)

struct Message {
    WindowHandle window;
    unsigned message;
    WParam wParam;
    LParam lParam;
    // A key message from the display brings the display's report of its key,
    // which translateMessage turns into the key's characters; null for any
    // other message, and on Windows, where user32 keeps its own.
    std::shared_ptr<const KeyInput> key{};
};

// An opaque drawing context for one window, valid between beginPaint and endPaint.
struct DrawContext;
using DrawHandle = DrawContext*;

struct PaintInfo {
    DrawHandle draw;
    Rect paintArea;
};

// ---- Windows -------------------------------------------------------------------------

bool registerClass(const WindowClass* windowClass);
// x, y, width, height are outer values (CW_USEDEFAULT allowed for x and width).
// Answers null when the window system is unavailable or the class is unknown.
WindowHandle createWindow(const char* className, const char* title, std::uint32_t style, int x, int y, int width,
                          int height, WindowHandle owner, unsigned flags = 0);
bool destroyWindow(WindowHandle window);
LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult sendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
bool postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
bool showWindow(WindowHandle window, int command);
// The show command the program was started with, for its main window: on
// Windows what the starter asked for (a shortcut set to start minimised gives
// SW_SHOWMINNOACTIVE), else SW_SHOWNORMAL; on X11 always SW_SHOWNORMAL.
int startupShowCommand();
bool updateWindow(WindowHandle window);  // paints now if anything is invalid
bool invalidateRect(WindowHandle window, const Rect* area, bool erase);
bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height,
                  unsigned flags);
bool getClientRect(WindowHandle window, Rect* rect);
bool getWindowRect(WindowHandle window, Rect* rect);  // outer rectangle, screen coordinates
// Grows a client rectangle to the outer rectangle for a style, consistently
// with setWindowPos, so that outer -> client round-trips exactly.
bool adjustWindowRect(Rect* rect, std::uint32_t style, bool hasMenu);
bool setWindowText(WindowHandle window, const char* text);
int getWindowText(WindowHandle window, char* buffer, int capacity);
bool enableWindow(WindowHandle window, bool enable);  // answers whether it was disabled before
bool isWindowEnabled(WindowHandle window);
WindowHandle setFocus(WindowHandle window);          // answers the previous focus
WindowHandle getFocus();
bool isIconic(WindowHandle window);

// ---- Pointer capture ------------------------------------------------------------------
// While a window holds the capture, pointer input goes to it, in its client
// coordinates, also from outside it as long as a button pressed inside stays
// down. The window that loses it gets WM_CAPTURECHANGED (lParam: the new holder).
WindowHandle setCapture(WindowHandle window);        // answers the previous holder
bool releaseCapture();
WindowHandle getCapture();

// ---- Painting --------------------------------------------------------------------------

DrawHandle beginPaint(WindowHandle window, PaintInfo* paint);
void endPaint(WindowHandle window, const PaintInfo* paint);
// Single-line centred text with '&' prefixes as Win32 draws them; text is in
// the ANSI code page. Answers the text height.
int drawText(DrawHandle draw, const char* text, int length, Rect* rect, unsigned format);

// ---- Message loop ---------------------------------------------------------------------

// Answers false on WM_QUIT (message->wParam holds the exit value).
bool getMessage(Message* message);
bool translateMessage(const Message* message);   // key-down -> queued WM_CHAR / WM_SYSCHAR
LResult dispatchMessage(const Message* message);
void postQuitMessage(int exitValue);
// Answers true when the message matched an entry: WM_COMMAND(MAKEWPARAM(cmd, 1), 0)
// has been sent to `window`, and the message must be neither translated nor dispatched.
bool translateAccelerator(WindowHandle window, const Accelerator* table, int count, const Message* message);

// ---- Keyboard -----------------------------------------------------------------------------

// Bit 15 set: down; bit 0: toggled. As of the message being handled.
short getKeyState(int virtualKey);

// ---- Dialogs --------------------------------------------------------------------------------

// Modal. Answers what endDialog was given, or -1 when the dialog could not be made.
std::intptr_t dialogBox(const DialogTemplate* dialogTemplate, WindowHandle owner, DialogProc dialogProc);
bool endDialog(WindowHandle dialog, std::intptr_t result);
WindowHandle getDlgItem(WindowHandle dialog, int id);
int getDlgCtrlId(WindowHandle control);
bool setDlgItemText(WindowHandle dialog, int id, const char* text);
// At most capacity - 1 bytes and a terminator; answers the count without it.
int getDlgItemText(WindowHandle dialog, int id, char* buffer, int capacity);
bool checkRadioButton(WindowHandle dialog, int firstId, int lastId, int checkId);
bool checkDlgButton(WindowHandle dialog, int id, unsigned check);
unsigned isDlgButtonChecked(WindowHandle dialog, int id);

// ---- Message box ------------------------------------------------------------------------------

// Callable from any thread; blocks only the calling thread. Answers IDOK.
int messageBox(WindowHandle owner /* may be null */, const char* text, const char* caption, unsigned type);
