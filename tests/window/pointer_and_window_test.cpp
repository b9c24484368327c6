// Pointer messages, sizing (WM_SIZE, adjustWindowRect), drawText, closing.
#include "tests/window/window_test_support.h"

#include <algorithm>
#include <tuple>

namespace {

// Feeds scripted display events and direct window calls to recorder windows, then checks the
// messages they received and the state of their surfaces. Events are queued first and delivered by
// runLoop; the window procedure appends to the shared list recorded, and a test may set
// recorderHook to answer messages itself. Idle callbacks mark points between queued events, where
// capture can be taken or released. A test that loops over cases clears what the last round left,
// or its counts would include old messages.
class PointerMessages : public WindowTest {};

TEST_F(PointerMessages, PackedSignedCoordinatesAndFlagsAfterTheEvent) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    setCapture(w);  // so that the move left of the client area reaches it
    scripted::queuePointer(w, PointerKind::Move, 0, 10, 20, 0);
    // Flags tell the state after the event: a press includes its own button, and the release at
    // (7, 8) no longer does.
    scripted::queuePointer(w, PointerKind::Down, 1, 5, 6, MK_LBUTTON | MK_SHIFT);
    scripted::queuePointer(w, PointerKind::Move, 0, -5, -3, MK_LBUTTON);
    scripted::queuePointer(w, PointerKind::Up, 1, 7, 8, 0);
    // Buttons are numbered 1 left, 2 middle and 3 right, as the expected messages show.
    scripted::queuePointer(w, PointerKind::Down, 3, 1, 2, MK_RBUTTON);
    scripted::queuePointer(w, PointerKind::Up, 3, 1, 2, 0);
    scripted::queuePointer(w, PointerKind::Down, 2, 1, 2, MK_MBUTTON);
    runLoop();
    struct Expected {
        unsigned message;
        WParam flags;
        LParam position;
    };
    const Expected expected[] = {
        {WM_MOUSEMOVE, 0, makeLParam(10, 20)},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, makeLParam(5, 6)},
        {WM_MOUSEMOVE, MK_LBUTTON, makeLParam(-5, -3)},
        {WM_LBUTTONUP, 0, makeLParam(7, 8)},
        {WM_RBUTTONDOWN, MK_RBUTTON, makeLParam(1, 2)},
        {WM_RBUTTONUP, 0, makeLParam(1, 2)},
        {WM_MBUTTONDOWN, MK_MBUTTON, makeLParam(1, 2)},
    };
    std::vector<Recorded> mouse;
    // The range keeps moves and button messages and drops the others, such as painting, so the
    // indexes line up with expected.
    for (const Recorded& r : recorded)
        if (r.message >= WM_MOUSEMOVE && r.message <= WM_MBUTTONDBLCLK) mouse.push_back(r);
    ASSERT_EQ(mouse.size(), std::size(expected));
    for (std::size_t i = 0; i < mouse.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mouse[i].message, expected[i].message);
        EXPECT_EQ(mouse[i].wParam, expected[i].flags);
        EXPECT_EQ(mouse[i].lParam, expected[i].position);
    }
    // The packed low word of -5 reads as 65531 when unsigned; the cast to short brings the sign
    // back.
    EXPECT_EQ(short(loWord(std::uintptr_t(mouse[2].lParam))), -5);
}

TEST_F(PointerMessages, WithoutCaptureOnlyTheClientAreaGetsInputAndTheHolderGetsAll) {
    // Recorder windows are 100x100; the display reports moves and releases
    // outside while a press lasts, as X's implicit grab does.
    WindowHandle main = makeRecorder();
    WindowHandle other = makeRecorder();
    showWindow(main, SW_SHOW);
    showWindow(other, SW_SHOW);
    // The windows end up 200 pixels apart across and 20 down, the offset that turns (10, 10) in
    // other into (210, 30) in main.
    setWindowPos(other, HWND_TOP, 300, 40, 0, 0, SWP_NOSIZE);
    setWindowPos(main, HWND_TOP, 100, 20, 0, 0, SWP_NOSIZE);
    // no capture (the main window never takes it): a press released outside sends only the press
    scripted::queuePointer(main, PointerKind::Down, 1, 50, 50, MK_LBUTTON);
    // x = 150 lies outside the 100-pixel client area, so without capture neither this move nor the
    // release is passed on.
    scripted::queuePointer(main, PointerKind::Move, 0, 150, 50, MK_LBUTTON);
    scripted::queuePointer(main, PointerKind::Up, 1, 150, 50, 0);
    WindowHandle before = nullptr;
    // Capture is taken in an idle callback so that the three events above are handled without it.
    // A call made here directly would come before them.
    scripted::whenIdle([&] { before = setCapture(main); });
    // the holder: outside positions in its own coordinates, input over another window too
    scripted::queuePointer(main, PointerKind::Move, 0, -3, 120, 0);
    scripted::queuePointer(other, PointerKind::Move, 0, 10, 10, 0);
    scripted::queuePointer(other, PointerKind::Down, 1, 10, 10, MK_LBUTTON);
    scripted::whenIdle([&] { releaseCapture(); });
    // The same position as the first captured move, now after the release: it must produce
    // nothing.
    scripted::queuePointer(main, PointerKind::Move, 0, -3, 120, 0);
    runLoop();
    EXPECT_EQ(before, nullptr);
    std::vector<std::tuple<WindowHandle, unsigned, LParam>> got;
    // Capture changes are kept in the same list, so their order relative to the pointer messages
    // is checked too.
    for (const Recorded& r : recorded)
        if ((r.message >= WM_MOUSEMOVE && r.message <= WM_MBUTTONDBLCLK) || r.message == WM_CAPTURECHANGED)
            got.emplace_back(r.window, r.message, r.lParam);
    // Seven pointer events were queued and four arrive. The release names no new holder, hence the
    // 0 with WM_CAPTURECHANGED.
    const std::vector<std::tuple<WindowHandle, unsigned, LParam>> expected = {
        {main, WM_LBUTTONDOWN, makeLParam(50, 50)},
        {main, WM_MOUSEMOVE, makeLParam(-3, 120)},
        {main, WM_MOUSEMOVE, makeLParam(210, 30)},
        {main, WM_LBUTTONDOWN, makeLParam(210, 30)},
        {main, WM_CAPTURECHANGED, 0},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(getCapture(), nullptr);
}

TEST_F(PointerMessages, CaptureChangesAreReportedToTheLoserAndEndWithTheHolder) {
    WindowHandle a = makeRecorder();
    WindowHandle b = makeRecorder();
    showWindow(a, SW_SHOW);
    showWindow(b, SW_SHOW);
    EXPECT_EQ(setCapture(a), nullptr);
    EXPECT_EQ(setCapture(a), a) << "taking it again changes nothing";
    EXPECT_EQ(setCapture(b), a);
    EXPECT_EQ(getCapture(), b);
    // Reads the list afresh at each call, so it can be used both midway and at the end.
    auto changes = [] {
        std::vector<std::pair<WindowHandle, LParam>> out;
        for (const Recorded& r : recordedOf(WM_CAPTURECHANGED)) out.emplace_back(r.window, r.lParam);
        return out;
    };
    // The loser is told who took over: a hears of b. Taking the capture again added no entry.
    EXPECT_EQ(changes(), (std::vector<std::pair<WindowHandle, LParam>>{{a, reinterpret_cast<LParam>(b)}}));
    showWindow(b, SW_HIDE);
    EXPECT_EQ(getCapture(), nullptr) << "hidden";
    setCapture(a);
    enableWindow(a, false);
    EXPECT_EQ(getCapture(), nullptr) << "disabled";
    enableWindow(a, true);
    setCapture(a);
    // The window is made active first, so that the second event is a real loss of activation.
    scripted::queueFocus(a, true);
    scripted::queueFocus(a, false);
    runLoop();
    EXPECT_EQ(getCapture(), nullptr) << "no longer active";
    setCapture(b);
    destroyWindow(b);
    EXPECT_EQ(getCapture(), nullptr) << "destroyed";
    // Lost in turn to b, to hiding, to disabling, to deactivation and to destruction.
    EXPECT_EQ(changes().size(), 5u) << "one for each loss";
}

TEST_F(PointerMessages, DoubleClicksOnlyForClassesThatAskForThem) {
    for (bool asks : {false, true}) {
        SCOPED_TRACE(asks ? "CS_DBLCLKS" : "no CS_DBLCLKS");
        scripted::reset();
        recorded.clear();
        // With this clock step and one pixel between the clicks, the pair counts as a double click
        // for the class that asks.
        scripted::setClockStep(10);
        WindowHandle w = makeRecorder(asks ? CS_DBLCLKS : 0);
        showWindow(w, SW_SHOW);
        scripted::clickAt(w, 4, 4);
        scripted::clickAt(w, 5, 4);
        runLoop();
        std::vector<unsigned> buttons;
        for (const Recorded& r : recorded)
            if (r.message >= WM_LBUTTONDOWN && r.message <= WM_LBUTTONDBLCLK && r.window == w)
                buttons.push_back(r.message);
        // The double-click message replaces the second press and is not sent in addition to it;
        // both releases stay as they are.
        std::vector<unsigned> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP,
                                          asks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, WM_LBUTTONUP};
        EXPECT_EQ(buttons, expected);
        destroyWindow(w);
    }
}

TEST_F(PointerMessages, WheelGoesToTheFocusWithScreenCoordinates) {
    WindowHandle w = makeRecorder();
    // SWP_NOSIZE makes the two size arguments count for nothing; the position alone changes.
    setWindowPos(w, HWND_TOP, 200, 100, 100, 100, SWP_NOSIZE);
    showWindow(w, SW_SHOW);
    scripted::queuePointer(w, PointerKind::Wheel, 1, 10, 20, MK_CONTROL);
    scripted::queuePointer(w, PointerKind::Wheel, -1, 10, 20, 0);
    runLoop();
    std::vector<Recorded> wheel = recordedOf(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 2u);
    // One notch is 120 in the high word, with the key flags in the low word. Turning the other way
    // gives -120, which again needs the cast to short.
    EXPECT_EQ(wheel[0].wParam, makeWParam(MK_CONTROL, 120));
    EXPECT_EQ(short(hiWord(wheel[1].wParam)), -120);
    // The other mouse messages carry client coordinates, but here the window's origin is added:
    // 200 + 10 and 100 + 20.
    EXPECT_EQ(wheel[0].lParam, makeLParam(210, 120));
}

class WindowSizing : public WindowTest {};

TEST_F(WindowSizing, SizeHandlerReapplyingItsSizeStopsAfterOneRound) {
    constexpr int fixedWidth = 240, fixedHeight = 64;
    int sizes = 0;
    // The hook returns true when it has answered the message and false to leave it to the
    // recorder.
    recorderHook = [&](WindowHandle w, unsigned message, WParam, LParam, LResult* result) {
        if (message != WM_SIZE) return false;
        if (++sizes > 20) return true;  // a loop: the assertion below reports it
        // This sends a nested WM_SIZE when the size differs. At 100 x 100 it moves to 240 x 64 and
        // the hook runs again; the second call asks for the size already held, sends nothing, and
        // the recursion ends.
        setWindowPos(w, HWND_TOP, 0, 0, fixedWidth, fixedHeight, SWP_NOMOVE);
        *result = 1;
        return true;
    };
    // The hook has to be in place by now, because creation itself sends the first WM_SIZE.
    WindowHandle w = makeRecorder();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sizes, 2) << "created at 100 x 100, then snapped once";
    Rect client{};
    getClientRect(w, &client);
    EXPECT_EQ(client.right, fixedWidth);
    EXPECT_EQ(client.bottom, fixedHeight);

    showWindow(w, SW_SHOW);
    // Counting starts again, so the total below covers the two queued events and what they
    // trigger.
    sizes = 0;
    scripted::queueConfigured(w, 300, 200, false);   // the window manager resized it
    scripted::queueConfigured(w, 300, 200, true);    // then minimised it
    runLoop();
    EXPECT_EQ(sizes, 3) << "the resize, the snap back, the minimise";
    std::vector<Recorded> sizeMessages = recordedOf(WM_SIZE);
    ASSERT_FALSE(sizeMessages.empty());
    // The hook asks for 240 x 64 during the minimise as well. As that is the size already held, no
    // further message follows and the minimise stays last.
    EXPECT_EQ(sizeMessages.back().wParam, WParam(SIZE_MINIMIZED));
    scripted::SurfaceRecord surface{};
    ASSERT_TRUE(scripted::surfaceOf(w, &surface));
    EXPECT_EQ(surface.width, fixedWidth);
    EXPECT_EQ(surface.height, fixedHeight);
}

TEST_F(WindowSizing, WhileMinimisedTheSizeIsRecordedWithoutRaising) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    scripted::queueConfigured(w, 100, 100, true);
    runLoop();
    // Taken after the minimise, so any difference in the counts comes from the setWindowPos call
    // alone.
    scripted::SurfaceRecord before{};
    scripted::surfaceOf(w, &before);
    // HWND_TOP without SWP_NOZORDER would normally raise the window; a minimised one must take the
    // new size and stay as it is.
    setWindowPos(w, HWND_TOP, 0, 0, 250, 70, SWP_NOMOVE);
    scripted::SurfaceRecord after{};
    scripted::surfaceOf(w, &after);
    EXPECT_EQ(after.raiseCount, before.raiseCount);
    EXPECT_EQ(after.mapCount, before.mapCount);
    EXPECT_EQ(after.width, 250);
    EXPECT_TRUE(isIconic(w));
}

TEST_F(WindowSizing, UnmappedWindowOnlyRecordsItsSize) {
    WindowHandle w = makeRecorder();
    // The window has never been shown, and giving it a size must not show or raise it.
    setWindowPos(w, HWND_TOP, 0, 0, 246, 89, SWP_NOMOVE);
    scripted::SurfaceRecord surface{};
    ASSERT_TRUE(scripted::surfaceOf(w, &surface));
    EXPECT_FALSE(surface.mapped);
    EXPECT_EQ(surface.mapCount, 0);
    EXPECT_EQ(surface.raiseCount, 0);
    EXPECT_EQ(surface.width, 246);
}

TEST_F(WindowSizing, AdjustedOuterSizeGivesBackExactlyTheClientSize) {
    const std::uint32_t style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The window needs the same style that adjustWindowRect is given, or the frame allowance would
    // not match.
    WindowHandle w = makeRecorder(0, style);
    // The first element names the pair type, which lets the braced ones after it follow.
    for (auto [width, height] : {std::pair{240, 64}, {100, 100}, {1, 1}, {320, 240}}) {
        Rect r{100, 100, 100 + width, 100 + height};
        ASSERT_TRUE(adjustWindowRect(&r, style, false));
        // setWindowPos takes the outer size. The rectangle starts at (100, 100), so the
        // differences have to be used and not right and bottom alone.
        setWindowPos(w, HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE);
        Rect client{};
        getClientRect(w, &client);
        EXPECT_EQ(client.right, width);
        EXPECT_EQ(client.bottom, height);
    }
}

// A top level never shows more than 4096 pixels a side: an unaware one's
// logical size shrinks with its scale, when made and when resized, WM_SIZE
// tells the size it got, and asking again for more changes nothing.
std::vector<LParam> sizesHeard;
// Notes the packed client size of each WM_SIZE and leaves the handling of every message to the
// default. The list is at namespace scope because a plain window procedure cannot capture a test's
// local.
LResult sizeRecorder(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    if (message == WM_SIZE) sizesHeard.push_back(lParam);
    return defWindowProc(w, message, wParam, lParam);
}

TEST_F(WindowSizing, TopLevelsShowAtMost4096PixelsASide) {
    // Once per process: classes outlive the test (a repeated run registers nothing new).
    static const WindowClass windowClass{"SizeRecorder", 0, sizeRecorder, nullptr, nullptr, COLOR_WINDOW + 1};
    static const bool registered = registerClass(&windowClass);
    ASSERT_TRUE(registered);
    const struct {
        int scale;
        unsigned flags;
        int side;  // logical: side * scale / 100 <= 4096 < (side + 1) * scale / 100
    } cases[] = {{100, WINDOW_DPI_UNAWARE, 4096}, {150, WINDOW_DPI_UNAWARE, 2730},
                 {1000, WINDOW_DPI_UNAWARE, 409}, {1000, 0, 4096}};
    // At 150 %, 2730 becomes 4095 pixels while 2731 would pass 4096; at 1000 %, 409 becomes 4090
    // while 410 would make 4100. Without the unaware flag the scale does not shrink the limit, so
    // the last case keeps 4096.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " %, flags " << c.flags);
        scripted::setDesktopScale(c.scale);
        // Emptied before the window is made, since creation already reports a size.
        sizesHeard.clear();
        WindowHandle w = createWindow("SizeRecorder", "Big", WS_OVERLAPPED | WS_CAPTION, CW_USEDEFAULT, 0, 65535,
                                      65535, nullptr, c.flags);
        ASSERT_NE(w, nullptr);
        scripted::SurfaceRecord surface{};
        ASSERT_TRUE(scripted::surfaceOf(w, &surface));
        EXPECT_EQ(surface.width, c.side);
        EXPECT_EQ(surface.height, c.side);
        setWindowPos(w, HWND_TOP, 0, 0, 30000, 20, SWP_NOMOVE);
        // Both requests are cut to the same side, so the second changes nothing and must send no
        // WM_SIZE.
        setWindowPos(w, HWND_TOP, 0, 0, 30001, 20, SWP_NOMOVE);
        Rect client{};
        getClientRect(w, &client);
        EXPECT_EQ(client.right, c.side);
        EXPECT_EQ(client.bottom, 20);
        ASSERT_TRUE(scripted::surfaceOf(w, &surface));
        EXPECT_EQ(surface.width, c.side);
        // Creation and the first resize give one message each, and both tell the size after the
        // cut, not the 65535 or 30000 asked for.
        EXPECT_EQ(sizesHeard, (std::vector<LParam>{makeLParam(c.side, c.side), makeLParam(c.side, 20)}));
        destroyWindow(w);
    }
}

TEST_F(WindowSizing, MainWindowSurfaceIsFixedSizeWithCloseAndMinimiseOnly) {
    // The style names neither a maximise box nor a sizing border, which is what the surface must
    // reflect.
    WindowHandle w = makeRecorder(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    scripted::SurfaceRecord surface{};
    ASSERT_TRUE(scripted::surfaceOf(w, &surface));
    EXPECT_TRUE(surface.fixedSize);
    EXPECT_TRUE(surface.closeBox);
    EXPECT_TRUE(surface.minimizeBox);
    EXPECT_FALSE(surface.maximizeBox);
    EXPECT_FALSE(surface.dialog);
    EXPECT_EQ(surface.title, "Recorder");
}

class DrawingText : public WindowTest {};

TEST_F(DrawingText, CentredLineAndPrefixHandling) {
    struct TextCase {
        const char* text;
        const char* shown;
        // Zero or more means that exactly one underline is expected.
        int underlinedIndex;  // -1: none
    };
    // A doubled ampersand becomes one, a single one marks the next letter, and one at the end is
    // drawn. In "&&&x" the first two give "&" and the third marks x at index 1; in "x&y&z" both
    // marks vanish but a single letter is underlined.
    const TextCase cases[] = {
        {"Desk 1 42", "Desk 1 42", -1}, {"&File", "File", 0},      {"a&&b", "a&b", -1},
        {"end&", "end&", -1},           {"&&&x", "&x", 1},         {"x&y&z", "xyz", 1},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        scripted::reset();
        recorded.clear();
        // The drawing happens while WM_PAINT is handled, between beginPaint and endPaint. The
        // lambda holds c by reference, so the window is destroyed before the round ends.
        recorderHook = [&](WindowHandle w, unsigned message, WParam, LParam, LResult*) {
            if (message != WM_PAINT) return false;
            PaintInfo paint;
            DrawHandle draw = beginPaint(w, &paint);
            Rect r{};
            getClientRect(w, &r);
            // The result is the height of the text, one line of 13 pixels.
            EXPECT_EQ(drawText(draw, c.text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 13);
            endPaint(w, &paint);
            return true;
        };
        WindowHandle w = makeRecorder();
        setWindowPos(w, HWND_TOP, 0, 0, 240, 64, SWP_NOMOVE);
        showWindow(w, SW_SHOW);
        runLoop();
        std::vector<scripted::DrawnText> texts = scripted::drawnTexts(w);
        ASSERT_EQ(texts.size(), 1u);
        int width = 6 * int(std::string(c.shown).size());
        EXPECT_EQ(texts[0].text, c.shown);
        // "Desk 1 42" has 9 characters, 54 pixels, so x = (240 - 54) / 2 = 93; y = 32 - 6 = 26.
        EXPECT_EQ(texts[0].x, (0 + 240 - width) / 2);
        EXPECT_EQ(texts[0].y, 0 + 64 / 2 - 13 / 2);
        scripted::SurfaceRecord surface{};
        scripted::surfaceOf(w, &surface);
        const int underlineY = texts[0].y + 10 + 1;  // ascent + 1
        // Each line is stored as its y and its length. Looking for exactly one, 6 pixels long,
        // also fails if a second letter is underlined.
        bool underlined = std::count(surface.horizontalLines.begin(), surface.horizontalLines.end(),
                                     std::pair{underlineY, 6}) == 1;
        EXPECT_EQ(underlined, c.underlinedIndex >= 0);
        destroyWindow(w);
        recorded.clear();
    }
}

class Closing : public WindowTest {};

TEST_F(Closing, CloseBoxDestroysThroughDefaultHandling) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    scripted::queueClose(w);
    // The loop is written out here so that the message that ended it can be examined afterwards.
    Message m;
    while (getMessage(&m)) dispatchMessage(&m);
    EXPECT_EQ(m.message, WM_QUIT);
    std::vector<unsigned> order;
    for (const Recorded& r : recorded)
        if (r.message == WM_CLOSE || r.message == WM_DESTROY) order.push_back(r.message);
    // The default handling of WM_CLOSE destroys the window, so both messages arrive, in this
    // order.
    EXPECT_EQ(order, (std::vector<unsigned>{WM_CLOSE, WM_DESTROY}));
    scripted::SurfaceRecord surface{};
    EXPECT_FALSE(scripted::surfaceOf(w, &surface)) << "the surface went with the window";
}

TEST_F(Closing, NoDisplayMeansNoWindow) {
    // Each entry point reports the missing display in its own way: a null handle, 0 from the
    // message box, which is no button's answer, and -1 from the dialog.
    scripted::setDisplayAvailable(false);
    EXPECT_EQ(makeRecorder(), nullptr);
    EXPECT_EQ(messageBox(nullptr, "text", "caption", MB_OK), 0);
    EXPECT_EQ(dialogBox(&configLikeTemplate, nullptr, [](WindowHandle, unsigned, WParam, LParam) -> std::intptr_t {
                  return 0;
              }),
              -1);
}

TEST_F(Closing, QuitValueEndsTheLoop) {
    // No window is needed: the quit request alone makes getMessage return false, and the value
    // passed here arrives in wParam.
    postQuitMessage(7);
    Message m{};
    EXPECT_FALSE(getMessage(&m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

}  // namespace
