#include "window/keyboardcommands.h"

#include <QKeyEvent>

namespace keyboard {

Command commandFor(const QKeyEvent *event)
{
    // The keypad's plus, minus and digits count as the main keyboard's.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_F5:
        return modifiers == Qt::NoModifier ? Command::Reload
                : ctrl                     ? Command::ReloadBypassingCache
                                           : Command::None;
    case Qt::Key_R:
        return ctrl ? Command::Reload : ctrlShift ? Command::ReloadBypassingCache : Command::None;
    case Qt::Key_Escape:
        return modifiers == Qt::NoModifier ? Command::Stop : Command::None;
    case Qt::Key_Left:
        return modifiers == Qt::AltModifier ? Command::Back : Command::None;
    case Qt::Key_Right:
        return modifiers == Qt::AltModifier ? Command::Forward : Command::None;
    case Qt::Key_P:
        return ctrl ? Command::Print : Command::None;
    // Keyboards differ in where plus is: with or without Shift, on "=" or a key of its own.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return ctrl || ctrlShift ? Command::ZoomIn : Command::None;
    case Qt::Key_Minus:
        return ctrl ? Command::ZoomOut : Command::None;
    case Qt::Key_0:
        return ctrl ? Command::ResetZoom : Command::None;
    case Qt::Key_Tab:
        return ctrl ? Command::NextPage : Command::None;
    // Shift+Tab arrives as Backtab.
    case Qt::Key_Backtab:
        return ctrl || ctrlShift ? Command::PreviousPage : Command::None;
    case Qt::Key_PageDown:
        return ctrl ? Command::NextPage : Command::None;
    case Qt::Key_PageUp:
        return ctrl ? Command::PreviousPage : Command::None;
    case Qt::Key_W:
        return ctrl ? Command::ClosePage : Command::None;
    case Qt::Key_F10:
        return modifiers == Qt::ShiftModifier ? Command::ShowMenu : Command::None;
    // Some window systems also send a context-menu event for it; the menu shows once.
    case Qt::Key_Menu:
        return modifiers == Qt::NoModifier ? Command::ShowMenu : Command::None;
    default:
        return Command::None;
    }
}

bool actsOnce(Command command)
{
    switch (command) {
    case Command::Reload:
    case Command::ReloadBypassingCache:
    case Command::Back:
    case Command::Forward:
    case Command::Print:
    case Command::ClosePage:
    case Command::ShowMenu:
        return true;
    default:
        return false;
    }
}

} // namespace keyboard
