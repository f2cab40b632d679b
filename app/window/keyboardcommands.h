#pragma once

class QKeyEvent;

// The main window's keyboard commands, whatever has the focus in it (the web content too): which
// key asks for what. The window carries them out. The keys of the find bar and of a page's
// fullscreen are theirs (FindBar, FullScreen), looked at first.
namespace keyboard {

enum class Command {
    None,
    Reload,               // F5, Ctrl+R
    ReloadBypassingCache, // Ctrl+F5, Ctrl+Shift+R
    Stop,                 // Esc, while a page loads
    Back,                 // Alt+Left
    Forward,              // Alt+Right
    Print,                // Ctrl+P
    ZoomIn,               // Ctrl+plus, Ctrl+=, Ctrl+Shift+=
    ZoomOut,              // Ctrl+minus
    ResetZoom,            // Ctrl+0
    NextPage,             // Ctrl+Tab, Ctrl+PgDn
    PreviousPage,         // Ctrl+Shift+Tab, Ctrl+PgUp
    ClosePage,            // Ctrl+W
    ShowMenu,             // Shift+F10, the menu key
};

Command commandFor(const QKeyEvent *event);
// Whether the command runs once for a key held down (it closes, navigates or prints).
bool actsOnce(Command command);

} // namespace keyboard
