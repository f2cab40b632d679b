#pragma once

// What the user did in the window, as the features that watch for it need to know it; the
// window's input tells them (WindowInput).
enum class UserAction {
    // A mouse button went down.
    Click,
    // Enter or Space: activates what has the focus.
    Activation,
    // Any other key that is not a modifier alone, and an input method's preedit or commit: its
    // keys went to the input method, not the window, but the user is typing all the same.
    Typing,
    // Shift, Ctrl, Alt and the like alone.
    Modifier,
    // A mouse button let go, or a drop: something chosen.
    Pick,
};
