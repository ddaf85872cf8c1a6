#pragma once

#include <cstdint>

// The framework's enumerations, shared by every subsystem and by the scripts.
namespace Fw {

enum LogLevel : uint8_t
{
    LogFine = 0,
    LogDebug,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal
};

// Key codes the window produces. 4, 24 and 133 are never produced; the keypad
// digits (141..150) come only from the keypad with Num Lock off.
enum Key : uint8_t
{
    KeyUnknown = 0,
    KeyEscape = 1,
    KeyTab = 2,
    KeyBackspace = 3,
    KeyEnter = 5,
    KeyInsert = 6,
    KeyDelete = 7,
    KeyPause = 8,
    KeyPrintScreen = 9,
    KeyHome = 10,
    KeyEnd = 11,
    KeyPageUp = 12,
    KeyPageDown = 13,
    KeyUp = 14,
    KeyDown = 15,
    KeyLeft = 16,
    KeyRight = 17,
    KeyNumLock = 18,
    KeyScrollLock = 19,
    KeyCapsLock = 20,
    KeyCtrl = 21,
    KeyShift = 22,
    KeyAlt = 23,
    KeyMeta = 25,
    KeyMenu = 26,
    KeySpace = 32,
    KeyApostrophe = 39,
    KeyComma = 44,
    KeyMinus = 45,
    KeyPeriod = 46,
    KeySlash = 47,
    Key0 = 48, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
    KeySemicolon = 59,
    KeyEqual = 61,
    KeyA = 65, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    KeyLeftBracket = 91,
    KeyBackslash = 92,
    KeyRightBracket = 93,
    KeyGrave = 96,
    KeyF1 = 128, KeyF2, KeyF3, KeyF4, KeyF5,
    KeyF6 = 134, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
    KeyNumpad0 = 141, KeyNumpad1, KeyNumpad2, KeyNumpad3, KeyNumpad4,
    KeyNumpad5, KeyNumpad6, KeyNumpad7, KeyNumpad8, KeyNumpad9,
    LastKeyCode = KeyNumpad9
};

enum MouseButton : uint8_t
{
    MouseNoButton = 0,
    MouseLeftButton,
    MouseRightButton,
    MouseMidButton,
    MouseXButton1,
    MouseXButton2
};

enum MouseWheelDirection : uint8_t
{
    MouseNoWheel = 0,
    MouseWheelUp,
    MouseWheelDown
};

enum InputEventType : uint8_t
{
    NoInputEvent = 0,
    KeyTextInputEvent,
    KeyDownInputEvent,
    KeyPressInputEvent,
    KeyUpInputEvent,
    MousePressInputEvent,
    MouseReleaseInputEvent,
    MouseMoveInputEvent,
    MouseWheelInputEvent
};

// Ctrl always sets KeyboardCtrlModifier and KeyboardCtrlKeyModifier together.
enum KeyboardModifier : int32_t
{
    KeyboardNoModifier = 0,
    KeyboardCtrlModifier = 0x01,
    KeyboardAltModifier = 0x02,
    KeyboardShiftModifier = 0x04,
    KeyboardMetaModifier = 0x08,
    KeyboardCtrlKeyModifier = 0x10
};

// Placement bits of texts and icons. Layout reads only right, bottom and the two centres:
// right wins over horizontal centre, bottom over vertical centre, anything else is left or top.
enum AlignmentFlag : uint32_t
{
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignCenter = AlignVerticalCenter | AlignHorizontalCenter
};

} // namespace Fw
