/*
 * Turns what a platform class reports into input events and resize callbacks, and keeps the key,
 * modifier and mouse state that the query methods read. The input helpers refill one shared
 * m_inputEvent: reset to a type, set that type's fields, then deliver, which adds modifiers and
 * mouse position. A key enters through pressKey, repeats through processKeyRepeat and ends in
 * releaseKey or releaseAllKeys. Since the event object is reused, a callback that needs its
 * contents later has to copy them.
 */
#include "platformwindow.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/image.h"
#include "framework/stdext/thread.h"

PlatformWindow::PlatformWindow() : m_lastKeyScanTicks(g_clock.millis()) {}

Size PlatformWindow::clampSize(const Size& size)
{
    // Each side is held on its own: 10 x 5000 becomes 32 x 4320, and zero or negative sides become
    // 32.
    return Size(std::clamp(size.width(), MinWindowWidth, MaxWindowWidth),
                std::clamp(size.height(), MinWindowHeight, MaxWindowHeight));
}

void PlatformWindow::waitForEvents(int timeoutMillis)
{
    // The base has no native queue to watch, so it sleeps the whole timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMillis));
}

void PlatformWindow::postToMainThread(std::function<void()> task)
{
    // From another thread this returns before the task has run, so whatever the task captures must
    // outlive the call.
    if (stdext::getThreadId() == g_mainThreadId.load())
        task();
    else
        g_mainDispatcher.addEventEx("Event", std::move(task));
}

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    const ImagePtr image = Image::load(file);
    if (!image) {
        g_logger.traceError("unable to load cursor image file {}", file);
        return -1;
    }
    if (image->getBpp() != 4) {
        g_logger.error("The cursor image must have 4 channels");
        return -1;
    }
    return internalLoadMouseCursor(image, hotSpot);
}

bool PlatformWindow::isKeyPressed(Fw::Key keyCode) const
{
    // pressKey returns before marking Ctrl, Alt, Meta or Shift, so those are read through
    // getKeyboardModifiers instead.
    return keyCode < KeyCount && m_keys[keyCode].pressed;
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    // MouseNoButton asks whether any button at all is held.
    if (button == Fw::MouseNoButton)
        return std::any_of(m_mouseButtonStates.begin(), m_mouseButtonStates.end(),
                           [](const auto& state) { return (state.load() & 1u) != 0; });
    return button < MouseButtonCount && (m_mouseButtonStates[button].load() & 1u) != 0;
}

void PlatformWindow::setKeyDelay(Fw::Key keyCode, uint8_t delay)
{
    if (keyCode < KeyCount) m_keys[keyCode].delay = delay;
}

Fw::Key PlatformWindow::mapNativeKey(uint32_t nativeKey) const
{
    const auto it = m_keyMap.find(nativeKey);
    return it == m_keyMap.end() ? Fw::KeyUnknown : it->second;
}

void PlatformWindow::deliverInputEvent()
{
    m_inputEvent.keyboardModifiers = m_keyboardModifiers;
    m_inputEvent.mousePos = m_mousePos.load();
    if (m_onInputEvent) m_onInputEvent(m_inputEvent);
}

void PlatformWindow::prepareKeyEvent(Fw::InputEventType type, Fw::Key keyCode)
{
    m_inputEvent.reset(type);
    m_inputEvent.keyCode = keyCode;
}

void PlatformWindow::pressKey(Fw::Key keyCode)
{
    if (keyCode == Fw::KeyUnknown || keyCode >= KeyCount) return;
    // Modifiers only change the mask: they send no key event and do not repeat. Ctrl sets two
    // bits, and releaseModifierKey has to clear the same two.
    switch (keyCode) {
    case Fw::KeyCtrl:
        m_keyboardModifiers |= Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier;
        return;
    case Fw::KeyAlt:
        m_keyboardModifiers |= Fw::KeyboardAltModifier;
        return;
    case Fw::KeyMeta:
        m_keyboardModifiers |= Fw::KeyboardMetaModifier;
        return;
    case Fw::KeyShift:
        m_keyboardModifiers |= Fw::KeyboardShiftModifier;
        return;
    default:
        break;
    }

    KeyState& key = m_keys[keyCode];
    if (key.pressed) return; // the platform's own repeats: ours come from processKeyRepeat
    key.pressed = true;
    key.lastRepeatTicks = -1;

    prepareKeyEvent(Fw::KeyDownInputEvent, keyCode);
    if (!m_onInputEvent) return;
    deliverInputEvent();

    prepareKeyEvent(Fw::KeyPressInputEvent, keyCode);
    // Repeats are timed from here: with the default delay of 30, a press at 1000 first repeats in
    // a scan at 1030 or later.
    key.firstTicks = key.lastRepeatTicks = g_clock.millis();
    deliverInputEvent();
}

bool PlatformWindow::releaseModifierKey(Fw::Key keyCode)
{
    switch (keyCode) {
    case Fw::KeyCtrl:
        m_keyboardModifiers &= ~(Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier);
        return true;
    case Fw::KeyAlt:
        m_keyboardModifiers &= ~Fw::KeyboardAltModifier;
        return true;
    case Fw::KeyMeta:
        m_keyboardModifiers &= ~Fw::KeyboardMetaModifier;
        return true;
    case Fw::KeyShift:
        m_keyboardModifiers &= ~Fw::KeyboardShiftModifier;
        return true;
    default:
        return false;
    }
}

void PlatformWindow::sendKeyUp(Fw::Key keyCode)
{
    // No range check here: callers pass only codes below KeyCount. The flag drops before delivery,
    // so a callback already reads the key as up, and a second release sends nothing.
    KeyState& key = m_keys[keyCode];
    if (!key.pressed) return;
    key.pressed = false;
    if (m_onInputEvent) {
        prepareKeyEvent(Fw::KeyUpInputEvent, keyCode);
        deliverInputEvent();
    }
}

void PlatformWindow::releaseKey(Fw::Key keyCode)
{
    // releaseModifierKey changes the mask as it tests, and true means the key is fully handled.
    if (keyCode == Fw::KeyUnknown || keyCode >= KeyCount || releaseModifierKey(keyCode)) return;
    // The keypad digits exist only while Num Lock is off; switching it ends them.
    if (keyCode == Fw::KeyNumLock) {
        for (int code = Fw::KeyNumpad0; code <= Fw::KeyNumpad9; ++code) sendKeyUp(static_cast<Fw::Key>(code));
    }
    sendKeyUp(keyCode);
}

// Held keys get key-up events, while modifiers and mouse buttons are dropped without one. A held
// button's state 3 becomes 4: 3 + 2 is 5, then bit 0 is cleared.
void PlatformWindow::releaseAllKeys()
{
    // As releaseKey does for each: Num Lock ends the keypad keys before its own key-up.
    for (int code = 1; code < KeyCount; ++code)
        if (m_keys[code].pressed) releaseKey(static_cast<Fw::Key>(code));
    // Cleared after the loop, so the key-ups above still carry the modifiers that were held.
    m_keyboardModifiers = Fw::KeyboardNoModifier;
    // Moving each state to a new press count also makes pending clears miss.
    for (auto& state : m_mouseButtonStates) state = (state.load() + 2u) & ~1u;
}

void PlatformWindow::processKeyRepeat()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastKeyScanTicks < 2) return;
    m_lastKeyScanTicks = now;

    for (int code = 0; code < KeyCount; ++code) {
        KeyState& key = m_keys[code];
        if (!key.pressed || now - key.lastRepeatTicks < key.delay) continue;
        if (m_onInputEvent) {
            prepareKeyEvent(Fw::KeyPressInputEvent, static_cast<Fw::Key>(code));
            // Time since the first press, not since the previous repeat.
            m_inputEvent.autoRepeatTicks = static_cast<int32_t>(now - key.firstTicks);
            deliverInputEvent();
        }
        // Set to now rather than advanced by the delay, so a long stall yields one repeat and not
        // a burst.
        key.lastRepeatTicks = now;
    }
}

void PlatformWindow::typeText(uint8_t character)
{
    // Control characters such as tab, enter and backspace produce no text.
    if (character < 32) return;
    m_inputEvent.reset(Fw::KeyTextInputEvent);
    m_inputEvent.keyText.assign(1, static_cast<char>(character));
    deliverInputEvent();
}

void PlatformWindow::pressMouseButton(Fw::MouseButton button)
{
    if (button == Fw::MouseNoButton || button >= MouseButtonCount) return;
    auto& state = m_mouseButtonStates[button];
    // A first press turns 0 into 3, its release leaves 2, and the next press gives 5.
    state = (state.load() + 2u) | 1u;
    m_inputEvent.reset(Fw::MousePressInputEvent);
    m_inputEvent.mouseButton = button;
    deliverInputEvent();
}

void PlatformWindow::releaseMouseButton(Fw::MouseButton button)
{
    if (button == Fw::MouseNoButton || button >= MouseButtonCount) return;
    // Scripts on the logic thread still see the button held while they handle
    // its release event; the bit goes once that thread polls again.
    const uint32_t seen = m_mouseButtonStates[button].load();
    if (seen & 1u) {
        g_dispatcher.addEvent([this, button, seen] {
            uint32_t expected = seen;
            // If state 3 was seen and a re-press made it 5, the exchange fails and the button
            // stays held.
            m_mouseButtonStates[button].compare_exchange_strong(expected, seen & ~1u);
        });
    }
    m_inputEvent.reset(Fw::MouseReleaseInputEvent);
    m_inputEvent.mouseButton = button;
    deliverInputEvent();
}

void PlatformWindow::turnMouseWheel(Fw::MouseWheelDirection direction)
{
    m_inputEvent.reset(Fw::MouseWheelInputEvent);
    m_inputEvent.wheelDirection = direction;
    m_inputEvent.mouseButton = Fw::MouseMidButton;
    deliverInputEvent();
}

void PlatformWindow::moveMouse(int x, int y)
{
    const Size size = getSize();
    // Clamped in native pixels first, then scaled: at width 800 and density 2, x = 900 becomes
    // 800, then 400.
    x = x < 0 ? 0 : std::min(x, size.width());
    y = y < 0 ? 0 : std::min(y, size.height());
    const float scale = 1.0f / m_displayDensity.load();
    const Point position(static_cast<int>(static_cast<float>(x) * scale),
                         static_cast<int>(static_cast<float>(y) * scale));

    m_inputEvent.reset(Fw::MouseMoveInputEvent);
    // The delta needs the old position, and delivery reads the new one, so the store sits between
    // them.
    m_inputEvent.mouseMoved = position - m_mousePos.load();
    m_mousePos.store(position);
    deliverInputEvent();
}

void PlatformWindow::notifyKeyListeners(bool keyMessage)
{
    // Other messages reach the listeners only while a modifier is held.
    if (m_keyboardModifiers == Fw::KeyboardNoModifier && !keyMessage) return;
    // A modifier press fills no event of its own, so the mask is refreshed here while type and key
    // code stay those of the last event.
    m_inputEvent.keyboardModifiers = m_keyboardModifiers;
    m_inputEvent.mousePos = m_mousePos.load();
    for (const auto& listener : m_keyListeners) listener(m_inputEvent);
}

void PlatformWindow::close()
{
    if (m_onClose) m_onClose();
}

void PlatformWindow::handleResize(const Size& nativeSize, bool restored)
{
    // Clamped before the comparison, because the stored size is clamped too; a raw 10 x 10 would
    // differ from 32 x 32 on each report.
    const Size size = clampSize(nativeSize);
    if (!m_visible) return;
    if (!restored && size == getSize()) return;
    // Stored before the callback, so getSize inside it gives the new size.
    m_size.store(size);
    if (m_onResize) m_onResize(size);
}

void PlatformWindow::saveUnmaximizedGeometry()
{
    // Keeps the last normal geometry; both flags must be current before this is called, or the
    // maximized or fullscreen size would replace it.
    if (m_maximized || m_fullscreen) return;
    m_unmaximizedPos.store(getPosition());
    m_unmaximizedSize.store(getSize());
}
