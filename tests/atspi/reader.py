#!/usr/bin/python3
"""Reads the client over the accessibility bus (AT-SPI) as a screen reader does, and drives it
as its user would: through the bus, the keyboard and the mouse (xdotool).

Runs the steps below in order and stops at the first that fails. A step is a function decorated
with @step; it gets the Client and raises Failed (or fails an `expect`) when what it sees is
wrong. To add a step, write one more such function where it belongs in the order, e.g. at the
end (the main page is the only one then):

    @step
    def f5_reloads_the_page(client):
        client.focus_window()
        before = client.requests().count("main.html")
        xdotool("key", "F5")
        wait_for("the server to see main.html again",
                 lambda: client.requests().count("main.html") > before)

    reader.py --log <file with the client's standard output> --ready <file to make once listening>

The client is started once the ready file is there (run-e2e.sh does so), as a screen reader on a
desktop is running before the programs it reads.
"""

import argparse
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

TITLE = "翠岭题库网络集成系统"
MAIN_TAB = "主界面"
NEW_TAB = "双击关闭"


class Failed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failed(message)


def pump():
    """Lets libatspi deliver the events that came in."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, predicate, timeout=15.0):
    """Waits until predicate() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            result = predicate()
            if result:
                return result
        except GLib.Error as error:  # an object that went away under us: ask again
            last_error = error
        if time.monotonic() > deadline:
            raise Failed(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))
        time.sleep(0.1)


def children(accessible):
    result = []
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            result.append(child)
    return result


def find(root, role, name=None, depth=0):
    """The first accessible below root (depth first) with this role and, if given, name."""
    if root is None or depth > 40:
        return None
    if root.get_role() == role and (name is None or root.get_name() == name):
        return root
    for child in children(root):
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def find_all(root, role, depth=0):
    if root is None or depth > 40:
        return []
    found = [root] if root.get_role() == role else []
    for child in children(root):
        found += find_all(child, role, depth + 1)
    return found


def states(accessible):
    return {Atspi.StateType(s).value_nick for s in accessible.get_state_set().get_states()}


def extents(accessible):
    rect = accessible.get_extents(Atspi.CoordType.SCREEN)
    return rect.x, rect.y, rect.width, rect.height


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def do_action(accessible, name):
    for i in range(Atspi.Action.get_n_actions(accessible)):
        # Its replacement, get_name, is hidden in Python by Accessible.get_name.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            action = Atspi.Action.get_action_name(accessible, i)
        if action == name:
            return Atspi.Action.do_action(accessible, i)
    raise Failed(f"{accessible.get_role_name()} {accessible.get_name()!r} has no action {name!r}")


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


class Events:
    """What the client told the bus, as a screen reader hears it."""

    def __init__(self, *kinds):
        self.heard = []
        self._listener = Atspi.EventListener.new(self._hear)
        for kind in kinds:
            self._listener.register(kind)

    def _hear(self, event):
        try:
            role = event.source.get_role()
            name = event.source.get_name()
        except GLib.Error:
            role, name = None, None
        self.heard.append((event.type, event.detail1, role, name))

    def clear(self):
        pump()
        self.heard.clear()

    def about(self, kind, role, detail1=None):
        pump()
        return [h for h in self.heard
                if h[0] == kind and h[2] == role and (detail1 is None or h[1] == detail1)]

    def took_focus(self):
        """(role name, name) of each that took focus, but a whole page: a page may take it on
        the way out, before the window does."""
        pump()
        return [(Atspi.role_get_name(h[2]), h[3]) for h in self.heard
                if h[0] == "focus:" and h[2] != Atspi.Role.DOCUMENT_WEB]


KINDS = ("object:children-changed", "object:state-changed:selected",
         "object:state-changed:focused", "focus:")


def registered_events():
    """The event kinds the registry has listeners for: what a program starting now is told."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    try:
        return bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                             "org.a11y.atspi.Registry", "GetRegisteredEvents", None,
                             GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE, -1).unpack()[0]
    finally:
        bus.close_sync()


class Client:
    def __init__(self, log):
        self.log = log
        self.app = None
        self.frame = None
        self.events = Events(*KINDS)

    # What the server saw: the paths requested, in order (the client writes them to its log).
    def requests(self):
        with open(self.log, encoding="utf-8") as log:
            return [line.split(" ", 1)[1].strip() for line in log if line.startswith("requested ")]

    def tab_list(self):
        tabs = find(self.frame, Atspi.Role.PAGE_TAB_LIST)
        expect(tabs is not None, "no page tab list in the window")
        return tabs

    def tabs(self):
        """(name, selected) of each tab, in order."""
        return [(tab.get_name(), "selected" in states(tab)) for tab in children(self.tab_list())]

    def document(self, name=None):
        """The page shown (of the active tab), or the page of that name."""
        for document in find_all(self.frame, Atspi.Role.DOCUMENT_WEB):
            if (document.get_name() == name) if name else "showing" in states(document):
                return document
        return None

    def focus_window(self):
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)
        wait_for("the window to be active", lambda: "active" in states(self.frame))


STEPS = []


def step(function):
    STEPS.append(function)
    return function


@step
def client_is_on_the_bus(client):
    def application():
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_name() == "cuiling":
                return app
        return None

    client.app = wait_for("the client on the accessibility bus", application, timeout=60)
    # Asked afresh each time: what a screen reader would see now, not what was cached.
    client.app.set_cache_mask(Atspi.Cache.NONE)


@step
def window_is_a_frame_named_by_its_title(client):
    frames = [c for c in children(client.app) if c.get_role() == Atspi.Role.FRAME]
    client.frame = next((f for f in frames if f.get_name() == TITLE), None)
    expect(client.frame is not None,
           f"no frame named {TITLE!r}; the application's children: "
           + ", ".join(f"{c.get_role_name()} {c.get_name()!r}" for c in children(client.app)))
    expect("showing" in states(client.frame), "the window is not showing")


@step
def tab_list_holds_the_main_page(client):
    # The window comes before the engine: its tab is there at once, and the main page takes its
    # place when the engine has started.
    tab = wait_for("the main page's tab",
                   lambda: client.tabs() == [(MAIN_TAB, True)] and client.document() is not None
                   and children(client.tab_list())[0])
    expect(tab.get_role() == Atspi.Role.PAGE_TAB, f"the tab is a {tab.get_role_name()}")
    expect(inside(extents(tab), extents(client.tab_list())),
           f"the tab {extents(tab)} is not on the strip {extents(client.tab_list())}")
    expect(inside(extents(client.tab_list()), extents(client.frame)),
           "the tab strip is not inside the window")


@step
def page_content_is_readable(client):
    document = wait_for("the page's content in the document",
                        lambda: (d := client.document()) and d.get_child_count() and d)
    expect(document.get_name() == "练习首页", f"the document is named {document.get_name()!r}")
    # Where the link is settles once the page is laid out.
    wait_for("the link, where the document shows it",
             lambda: (link := find(document, Atspi.Role.LINK, "打开练习"))
             and inside(extents(link), extents(document)))
    expect(find(document, Atspi.Role.HEADING, "第一题") is not None, "no heading 第一题")
    field = find(document, Atspi.Role.ENTRY, "答案") or find(document, Atspi.Role.TEXT, "答案")
    expect(field is not None, "no field named 答案")
    expect("editable" in states(field), "the field 答案 is not editable")


@step
def opening_a_page_adds_a_selected_tab(client):
    client.focus_window()
    link = find(client.document(), Atspi.Role.LINK, "打开练习")
    client.events.clear()
    # What a screen reader user does: the reader puts focus on the link, the user presses Enter.
    do_action(link, "SetFocus")
    wait_for("the link to take focus", lambda: "focused" in states(link))
    xdotool("key", "Return")
    wait_for("a second tab", lambda: client.tabs() == [(MAIN_TAB, False), (NEW_TAB, True)])
    wait_for("the server to see the new page", lambda: "second.html" in client.requests())
    # The screen reader follows: the keyboard is in the new page.
    wait_for("the new page to have focus",
             lambda: (d := client.document("练习")) and "focused" in states(d))
    expect(client.events.about("object:children-changed:add", Atspi.Role.PAGE_TAB_LIST),
           "the tab list did not tell that a tab came")
    expect(client.events.about("object:state-changed:selected", Atspi.Role.PAGE_TAB, 1),
           "no tab told that it is selected now")


@step
def pressing_a_tab_activates_it(client):
    for index, expected in ((0, [(MAIN_TAB, True), (NEW_TAB, False)]),
                            (1, [(MAIN_TAB, False), (NEW_TAB, True)])):
        do_action(children(client.tab_list())[index], "Press")
        wait_for(f"tab {index} selected", lambda: client.tabs() == expected)


@step
def keys_move_the_active_page(client):
    client.focus_window()
    # Tab through the page (what in it takes focus) and out of it to the strip: each press moves
    # the focus, and the client tells where.
    where = "the page"
    for _ in range(12):
        if "focused" in states(client.tab_list()):
            break
        client.events.clear()
        xdotool("key", "Tab")
        took = wait_for(f"Tab to move the focus on from {where}",
                        lambda: client.events.took_focus(), timeout=5)
        where = " ".join(took[-1])
    expect("focused" in states(client.tab_list()),
           f"Tab did not reach the tab strip; the focus is on {where}")
    focused_tab = wait_for("the active tab to be focused",
                           lambda: [t.get_name() for t in children(client.tab_list())
                                    if "focused" in states(t)])
    expect(focused_tab == [NEW_TAB], f"focused tabs: {focused_tab}")
    for key, expected in (("Left", [(MAIN_TAB, True), (NEW_TAB, False)]),
                          ("End", [(MAIN_TAB, False), (NEW_TAB, True)]),
                          ("Home", [(MAIN_TAB, True), (NEW_TAB, False)]),
                          ("Right", [(MAIN_TAB, False), (NEW_TAB, True)])):
        client.events.clear()
        xdotool("key", key)
        wait_for(f"{key} to select {expected}", lambda: client.tabs() == expected)
        expect(client.events.about("focus:", Atspi.Role.PAGE_TAB),
               f"after {key} no tab told it has focus")


@step
def double_click_closes_the_page(client):
    client.events.clear()
    x, y, w, h = extents(children(client.tab_list())[1])
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    xdotool("click", "--repeat", 2, "--delay", 80, 1)
    wait_for("the page to close", lambda: client.tabs() == [(MAIN_TAB, True)])
    expect(client.events.about("object:children-changed:remove", Atspi.Role.PAGE_TAB_LIST),
           "the tab list did not tell that a tab went")
    expect(client.events.about("object:state-changed:selected", Atspi.Role.PAGE_TAB, 1),
           "the main page's tab did not tell that it is selected again")


@step
def tab_strip_is_named(client):
    name = client.tab_list().get_name()
    expect(name == "页面标签", f"the tab strip is named {name!r}")


@step
def ctrl_f_opens_a_named_find_bar(client):
    client.focus_window()
    xdotool("key", "ctrl+f")
    bar = wait_for("a tool bar named 查找栏",
                   lambda: find(client.frame, Atspi.Role.TOOL_BAR, "查找栏"))
    field = wait_for("a focused text field named 查找",
                     lambda: (e := find(bar, Atspi.Role.TEXT, "查找"))
                     and "focused" in states(e) and e)
    for name in ("上一个", "下一个", "关闭查找栏"):
        expect(find(bar, Atspi.Role.PUSH_BUTTON, name) is not None,
               f"no button named {name!r} in the find bar")
    expect(inside(extents(field), extents(client.frame)), "the find field is not in the window")
    xdotool("key", "Escape")
    wait_for("the find bar to close",
             lambda: "showing" not in states(bar))


@step
def f5_reloads_the_page(client):
    client.focus_window()
    before = client.requests().count("main.html")
    xdotool("key", "F5")
    wait_for("the server to see main.html again",
             lambda: client.requests().count("main.html") > before)


@step
def another_program_is_asked_about_first(client):
    client.focus_window()
    # Found afresh each time: the page reloaded just before, and a link of the old document
    # may still be found once and then go.
    def focused_link():
        link = find(client.document(), Atspi.Role.LINK, "打开试卷")
        if link is not None and "focused" not in states(link):
            do_action(link, "SetFocus")
            return None
        return link

    wait_for("the link to another program to take focus", focused_link)
    xdotool("key", "Return")
    def showing_question():
        return next((c for c in children(client.app)
                     if c.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG)
                     and "showing" in states(c)), None)

    question = wait_for("a question from the client", showing_question)
    expect(question.get_name() == "打开外部程序", f"the question is named {question.get_name()!r}")
    text = "此网页想要用外部程序打开 cuilingtest 链接。要打开吗？"
    said = [label.get_name() or "" for label in find_all(question, Atspi.Role.LABEL)]
    expect(any(name.startswith(text) and "链接：cuilingtest:" in name and "网站：http" in name
               for name in said),
           f"the question does not say {text!r} with the link and the site: {said!r}")
    for name in ("打开", "取消"):
        expect(find(question, Atspi.Role.PUSH_BUTTON, name) is not None,
               f"no button named {name!r} in the question")
    cancel = find(question, Atspi.Role.PUSH_BUTTON, "取消")
    wait_for("取消 to hold the focus, the one Enter presses",
             lambda: "focused" in states(cancel))
    xdotool("key", "Escape")
    wait_for("the question to close", lambda: showing_question() is None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True, help="the client's standard output")
    parser.add_argument("--ready", required=True,
                        help="a file made once the reader listens: the client starts after it")
    args = parser.parse_args()

    client = Client(args.log)
    # Listening before the client starts, as a screen reader on a desktop is: Qt asks the registry
    # what is listened for once, at its start, and can miss a listener that comes meanwhile.
    try:
        wait_for("the registry to know the reader's listeners",
                 lambda: len(registered_events()) >= len(KINDS))
    except (Failed, GLib.Error) as error:
        print(f"FAIL listening: {error}", flush=True)
        return 1
    open(args.ready, "w").close()
    for function in STEPS:
        name = function.__name__.replace("_", " ")
        try:
            function(client)
        except (Failed, GLib.Error, subprocess.CalledProcessError) as error:
            print(f"FAIL {name}: {error}", flush=True)
            return 1
        print(f"ok   {name}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
