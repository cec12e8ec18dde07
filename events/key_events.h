// Timed key and mouse-button events: every press and release with the counter reading of when it
// happened (taken by the backend as the event arrived, not when the experiment next asked), in
// the order they happened. Reaction times come from them as event time minus the target's onset:
//
//     ActiveCanvas::flip();                                  // the target appears
//     const Clock onset = ActiveCanvas::lastFlip().onset;
//     const KeyEvent answer = waitForKey({keyF, keyJ}, 2000);
//     if (!answer.timedOut)
//         rt = answer.ms - ActiveCanvas::lastFlip().onsetMs; // or (answer.time - onset) in ticks
//
// The polled tables (queryKey, queryButton) are untouched by all of this; the pump that every
// query runs takes in the timed events as well, all of them at once.
#pragma once

#include "timing/clock.h"

#include <initializer_list>
#include <vector>

namespace Lumidraft {

struct KeyEvent {
    // The framework's key code (KeyCode); -1 when the event says a wait timed out.
    int code = -1;
    // Pressed (true) or released.
    bool down = false;
    // When it happened, on the counter.
    Clock time{0, 0};
    // Milliseconds since the current canvas opened, fractional: the scale and origin of
    // FlipRecord::onsetMs and of a run script's "at T s". Without an open canvas, since the
    // counter's zero.
    double ms = 0.0;
    // waitForKey only: no given key came in time; code is -1, time and ms say when it gave up.
    bool timedOut = false;
};

struct ButtonEvent {
    // MouseButton: leftButton, rightButton or middleButton.
    int button = -1;
    bool down = false;
    Clock time{0, 0};
    double ms = 0.0;
};

// Every key event taken in since the last call (or clearKeyEvents), oldest first, and forgets
// them. Pumps once first. Keys without a KeyCode are left out; auto-repeat is not an event.
std::vector<KeyEvent> getKeyEvents();
// The same for mouse buttons (clearButtonEvents forgets them).
std::vector<ButtonEvent> getButtonEvents();

// Waits, pumping and without drawing, for the first press of one of the given keys and returns
// its event, which leaves the queue (other events stay queued in order). A press already queued
// counts. After timeoutMs milliseconds without one, returns an event with timedOut set and code
// -1, never an older event. Raises Exception (KeyEvent, "ARGUMENT ERROR") for an empty list, a
// code that is no key (outside the KeyCode table or without a virtual key), or a timeout that is
// negative or not a number; an infinite timeout waits for ever.
KeyEvent waitForKey(std::initializer_list<int> codes, double timeoutMs);
KeyEvent waitForKey(const std::vector<int>& codes, double timeoutMs);

} // namespace Lumidraft
