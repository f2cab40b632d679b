// The program's own script, in a world of its own in every frame: notes each change of a field
// and puts answers back as typing would. The page's scripts cannot see this world's globals.
(function () {
    'use strict';
    if (window.__cuilingAnswers)
        return;
    const api = {};
    window.__cuilingAnswers = api;
    const isTop = window === window.top;
    const doc = Math.random().toString(36).slice(2);

    // The frame's indices from the top; null where a frame of another origin is in the way.
    function framePath() {
        const parts = [];
        try {
            for (let w = window; w !== w.top; w = w.parent) {
                const frames = w.parent.frames;
                let i = 0;
                while (i < frames.length && frames[i] !== w)
                    ++i;
                parts.unshift(i);
            }
        } catch (e) {
            return null;
        }
        return parts.join('/');
    }

    // Secrets are never taken: passwords, one-time codes, card data; nor what is no answer.
    function excluded(el) {
        if (el.tagName === 'INPUT'
            && ['password', 'hidden', 'file', 'submit', 'button', 'reset', 'image'].includes(
                el.type.toLowerCase()))
            return true;
        const tokens = (el.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
        return tokens.some(t => t === 'one-time-code' || t.startsWith('cc-'));
    }

    function kindOf(el) {
        switch (el.tagName) {
        case 'TEXTAREA': return 'text';
        case 'SELECT': return 'select';
        case 'INPUT': {
            const type = el.type.toLowerCase();
            return type === 'checkbox' || type === 'radio' ? type : 'text';
        }
        }
        return null;
    }

    function editableHost(node) {
        let el = node && (node.nodeType === 1 ? node : node.parentElement);
        if (!el || !el.isContentEditable)
            return null;
        while (el.parentElement && el.parentElement.isContentEditable)
            el = el.parentElement;
        return el;
    }

    const indexIn = (list, el) => Array.prototype.indexOf.call(list, el);

    function formPart(el) {
        const form = el.form || el.closest('form');
        if (!form)
            return '';
        if (form.id)
            return 'form#' + form.id;
        const name = form.getAttribute('name');
        return name ? 'form[' + name + ']' : 'form@' + indexIn(document.forms, form);
    }

    // A description of the field that the same page, built again, gives the same field.
    function describe(el, kind) {
        const form = formPart(el) + '|';
        const tag = el.tagName.toLowerCase();
        const name = el.getAttribute('name');
        if (kind === 'radio')
            return form + (name ? 'radio[' + name + ']'
                                : 'radio#' + (el.id || '@' + indexIn(
                                    document.querySelectorAll('input[type=radio]'), el)));
        if (el.id)
            return form + tag + '#' + el.id;
        if (kind === 'checkbox' && name)
            return form + 'checkbox[' + name + '=' + el.value + ']';
        if (name) {
            const same = Array.prototype.filter.call(document.getElementsByName(name),
                                                     e => e.tagName === el.tagName);
            return form + tag + '[' + name + ']@' + same.indexOf(el);
        }
        if (kind === 'editable')
            return form + 'editable@' + indexIn(document.querySelectorAll('[contenteditable]'), el);
        return form + tag + '@' + indexIn(document.getElementsByTagName(tag), el);
    }

    function radioValue(el) {
        if (el.getAttribute('value') !== null || !el.name)
            return el.value;
        return '@' + indexIn(document.getElementsByName(el.name), el);
    }

    function valueOf(el, kind) {
        switch (kind) {
        case 'checkbox': return el.checked ? 'true' : 'false';
        case 'radio': return radioValue(el);
        case 'select':
            return el.multiple ? JSON.stringify(Array.from(el.selectedOptions, o => o.value))
                               : el.value;
        case 'editable': return el.innerHTML;
        }
        return el.value;
    }

    // To the program, from the top frame.
    let bridge = null;
    let connecting = false;
    const outbox = [];
    function connect() {
        if (bridge || connecting || !isTop || typeof qt === 'undefined' || !qt.webChannelTransport)
            return;
        connecting = true;
        new QWebChannel(qt.webChannelTransport, channel => {
            bridge = channel.objects.answers;
            for (const message of outbox.splice(0))
                message();
        });
    }
    function toProgram(message) {
        connect();
        if (bridge)
            message();
        else
            outbox.push(message);
    }
    api.send = function (entry) {
        entry.address = location.href;
        entry.document = doc;
        const json = JSON.stringify(entry);
        toProgram(() => bridge.note(json));
    };
    // The address changed within the document (history.pushState): its answers go with it.
    api.renote = function () {
        api.send({});
    };

    // The field a change happened in, and its kind; null when it is no answer or is excluded.
    function fieldOf(target) {
        const kind = target.nodeType === 1 ? kindOf(target) : null;
        const el = kind ? target : editableHost(target);
        return el && !excluded(el) ? { el, kind: kind || 'editable' } : null;
    }

    // What changed since the last sending. Typing's keys are only noted: the fields are
    // described, read and sent after the frame that shows the key, so the capture does not stand
    // between a key and its paint, and a burst of keys is one message. A pick (change) is
    // described at once, as a page may build its field again right after it.
    const targets = new Map();
    let sending = false;
    function sendChanged() {
        if (!sending)
            return;
        sending = false;
        const frame = framePath();
        const changed = new Map();
        for (const [target, early] of frame === null ? [] : targets) {
            const found = early || fieldOf(target);
            if (!found)
                continue;
            const value = composing.has(found.el) ? composing.get(found.el)
                                                  : valueOf(found.el, found.kind);
            const field = found.field || describe(found.el, found.kind);
            changed.set(field, { frame, field, kind: found.kind, value });
        }
        targets.clear();
        for (const entry of changed.values()) {
            try {
                (isTop ? api : window.top.__cuilingAnswers).send(entry);
            } catch (e) {
                // The top is of another origin: this frame's fields are out of reach.
            }
        }
    }
    // Leaving the document: what is still waiting goes now.
    window.addEventListener('pagehide', sendChanged, true);

    function targetOf(event) {
        const target = event.composedPath()[0] || event.target;
        return target && (target.nodeType === 1 || target.nodeType === 3) ? target : null;
    }

    function note(target, now) {
        let early = targets.get(target) || null;
        if (now || target.nodeType === 3) {
            early = fieldOf(target);
            if (!early)
                return;
            early.field = describe(early.el, early.kind);
        }
        targets.set(target, early);
        if (sending)
            return;
        sending = true;
        requestAnimationFrame(() => setTimeout(sendChanged, 0));
        // A page that is not shown draws no frames.
        setTimeout(sendChanged, 100);
    }

    // A field while an input method composes in it, with its value as of the last commit: what
    // is being composed (pinyin, a candidate not yet chosen) is never an answer, and a page's
    // own framework (Vue's v-model) ignores it too.
    const composing = new Map();
    function composes(target) {
        const found = fieldOf(target);
        if (found && !composing.has(found.el)) {
            composing.set(found.el, valueOf(found.el, found.kind));
            // The committed value goes now: a field typed into through an input method only is
            // in the record before its first composition ends.
            note(target, true);
        }
    }
    // The commit's text arrives in an input event that still says composing, and the engine
    // does not always end a composition with compositionend: the field's next input that is not
    // composing, a key not taken by the input method, or leaving the field ends it too.
    function composed(target) {
        const found = fieldOf(target);
        if (found && composing.delete(found.el))
            note(target, true);
    }
    window.addEventListener('compositionstart', event => {
        const target = targetOf(event);
        if (target)
            composes(target);
    }, true);
    for (const type of ['compositionend', 'keydown', 'focusout']) {
        window.addEventListener(type, event => {
            const target = targetOf(event);
            if (target && composing.size && !event.isComposing)
                composed(target);
        }, true);
    }

    function onChange(event) {
        const target = targetOf(event);
        if (!target)
            return;
        if (event.isComposing) {
            composes(target);
            return;
        }
        if (composing.size)
            composed(target);
        note(target, event.type === 'change');
    }
    window.addEventListener('input', onChange, true);
    window.addEventListener('change', onChange, true);

    // What the page's own scripts set into a field (told by the page world's part of this
    // script), as the field's state right after: a value the page put there is its own, one the
    // engine brought back from its history is not.
    const pageWrote = new WeakMap();
    function stateOf(el) {
        const kind = kindOf(el);
        return kind === 'checkbox' || kind === 'radio' ? String(el.checked) : valueOf(el, kind);
    }
    window.addEventListener('cuiling-pagewrite', event => {
        const el = targetOf(event);
        if (el && el.nodeType === 1 && kindOf(el))
            pageWrote.set(el, stateOf(el));
    }, true);
    const pageFilled = el => pageWrote.has(el) && pageWrote.get(el) === stateOf(el);
    if (isTop)
        document.addEventListener('DOMContentLoaded', connect);

    // Putting answers back.
    function framesDocument(path) {
        let w = window;
        try {
            for (const part of path ? path.split('/') : [])
                w = w.frames[Number(part)];
            return w.document;
        } catch (e) {
            return null;
        }
    }

    function fieldsOf(d) {
        const map = new Map();
        for (const el of d.querySelectorAll('input, textarea, select, [contenteditable]')) {
            let kind = kindOf(el);
            if (!kind) {
                if (editableHost(el) !== el)
                    continue;
                kind = 'editable';
            }
            if (excluded(el))
                continue;
            const key = el.ownerDocument.defaultView.__cuilingAnswers.describeIn(el, kind);
            if (!map.has(key))
                map.set(key, []);
            map.get(key).push(el);
        }
        return map;
    }
    // Each frame describes its own fields (its document, its forms).
    api.describeIn = (el, kind) => describe(el, kind);
    api.radioValueIn = el => radioValue(el);
    api.pageFilledIn = el => pageFilled(el);
    const filledByPage = el => el.ownerDocument.defaultView.__cuilingAnswers.pageFilledIn(el);

    function setValue(el, value) {
        const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype
            : el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    }
    // What a person's typing and then leaving the field raises: some libraries take a value
    // only as its field is left (SurveyJS).
    function typed(el) {
        el.dispatchEvent(new Event('input', { bubbles: true }));
        el.dispatchEvent(new Event('change', { bubbles: true }));
        el.dispatchEvent(new FocusEvent('blur'));
        el.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    }
    // As the page made it: the options marked selected, or else a single select's first one.
    function untouchedSelect(el) {
        const options = Array.from(el.options);
        const marked = options.some(o => o.defaultSelected);
        return options.every((o, i) => o.selected
                             === (marked ? o.defaultSelected : !el.multiple && i === 0));
    }

    // 'put' when it went in, 'left' when the page's script has put something else there, null
    // while absent. The engine's own restore of the field is older than the answer: it goes.
    // 'emptied' when an empty answer went in (no answer to count).
    function putOne(answer, map) {
        const els = map.get(answer.field);
        if (!els || !els.length)
            return null;
        const el = els[0];
        switch (answer.kind) {
        case 'text':
            if (el.value !== answer.value && el.value !== '' && filledByPage(el))
                return 'left';
            setValue(el, answer.value);
            typed(el);
            return answer.value === '' ? 'emptied' : 'put';
        case 'checkbox': {
            const want = answer.value === 'true';
            if (el.checked === want) {
                typed(el);
                return 'put';
            }
            if (el.checked !== el.defaultChecked && filledByPage(el))
                return 'left';
            el.click();
            return 'put';
        }
        case 'radio': {
            const views = el.ownerDocument.defaultView.__cuilingAnswers;
            const target = els.find(r => views.radioValueIn(r) === answer.value);
            if (!target)
                return null;
            if (target.checked) {
                typed(target);
                return 'put';
            }
            if (els.some(r => r.checked && !r.defaultChecked && filledByPage(r)))
                return 'left';
            target.click();
            return 'put';
        }
        case 'select':
            if (valueOf(el, 'select') !== answer.value && !untouchedSelect(el) && filledByPage(el))
                return 'left';
            if (el.multiple) {
                const values = JSON.parse(answer.value);
                for (const o of el.options)
                    o.selected = values.includes(o.value);
            } else {
                setValue(el, answer.value);
            }
            typed(el);
            return 'put';
        case 'editable':
            if (el.innerHTML !== answer.value && el.textContent.trim() !== '')
                return 'left';
            el.innerHTML = answer.value;
            el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
            return el.textContent.trim() === '' ? 'emptied' : 'put';
        }
        return 'left';
    }

    let waiting = [];
    let observer = null;
    let timer = 0;
    function attempt() {
        const maps = new Map();
        let count = 0;
        waiting = waiting.filter(answer => {
            if (!maps.has(answer.frame)) {
                const d = framesDocument(answer.frame);
                maps.set(answer.frame, d && d.defaultView.__cuilingAnswers ? fieldsOf(d) : null);
            }
            const map = maps.get(answer.frame);
            const result = map ? putOne(answer, map) : null;
            if (result === 'put')
                ++count;
            return result === null;
        });
        if (count)
            toProgram(() => bridge.putDone(count));
        if (!waiting.length)
            stop();
    }
    function stop() {
        if (observer)
            observer.disconnect();
        observer = null;
        clearInterval(timer);
        timer = 0;
    }
    // Answers go in now, and into fields that appear later, for windowMs.
    api.put = function (json, windowMs) {
        stop();
        waiting = JSON.parse(json);
        attempt();
        if (!waiting.length)
            return;
        let queued = false;
        observer = new MutationObserver(() => {
            if (queued)
                return;
            queued = true;
            setTimeout(() => {
                queued = false;
                if (waiting.length)
                    attempt();
            }, 0);
        });
        observer.observe(document, { childList: true, subtree: true });
        // Frames' documents are not observed: they are looked at a few times a second.
        timer = setInterval(attempt, 300);
        setTimeout(() => {
            waiting = [];
            stop();
        }, windowMs);
    };
})();
