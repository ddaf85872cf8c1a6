#pragma once

#include <cstdint>
#include <string>

#include "framework/const.h"
#include "framework/stdext/point.h"

// One keyboard or mouse event as the window delivers it.
struct InputEvent
{
    // Keeps the modifiers and the mouse position: they describe the input state,
    // not the event.
    void reset(Fw::InputEventType eventType = Fw::NoInputEvent)
    {
        type = eventType;
        wheelDirection = Fw::MouseNoWheel;
        mouseButton = Fw::MouseNoButton;
        keyCode = Fw::KeyUnknown;
        keyText.clear();
        autoRepeatTicks = 0;
        mouseMoved = Point();
    }

    Fw::InputEventType type{Fw::NoInputEvent};
    Fw::MouseWheelDirection wheelDirection{Fw::MouseNoWheel};
    Fw::MouseButton mouseButton{Fw::MouseNoButton};
    Fw::Key keyCode{Fw::KeyUnknown};
    std::string keyText;
    int32_t keyboardModifiers{Fw::KeyboardNoModifier};
    Point mousePos;
    Point mouseMoved;
    int32_t autoRepeatTicks{0};
};
