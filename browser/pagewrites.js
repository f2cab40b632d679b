// The program's part in the page's own world, before the page's scripts: it tells the program's
// script (in its own world, where the page's setters are not seen) that the page's script set a
// field, so that what the page put there is told apart from what the engine brought back from
// its history. It tells only what the page did itself, as an event on the field.
(function () {
    'use strict';
    const tell = el => el.dispatchEvent(new Event('cuiling-pagewrite', { composed: true }));
    const setters = [
        [HTMLInputElement.prototype, 'value'],
        [HTMLInputElement.prototype, 'checked'],
        [HTMLTextAreaElement.prototype, 'value'],
        [HTMLSelectElement.prototype, 'value'],
        [HTMLSelectElement.prototype, 'selectedIndex'],
    ];
    for (const [proto, name] of setters) {
        const own = Object.getOwnPropertyDescriptor(proto, name);
        if (!own || !own.set)
            continue;
        Object.defineProperty(proto, name, Object.assign({}, own, {
            set(value) {
                own.set.call(this, value);
                tell(this);
            },
        }));
    }
})();
