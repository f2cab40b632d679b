#pragma once

#include "pages/browserpages.h"

#include <QObject>

#include <unordered_map>

// A feature's own state for each page, kept by the feature: what it holds for a page is forgotten
// when the page leaves the row, so nothing is kept, or reached, for a page that went. The one way
// features keep per-page state.
template<typename T>
class PerPage
{
public:
    explicit PerPage(BrowserPages *pages)
        : m_forget(QObject::connect(pages, &BrowserPages::pageClosed,
                                    [this](BrowserPage *page) { m_states.erase(page); }))
    {}
    ~PerPage() { QObject::disconnect(m_forget); }
    PerPage(const PerPage &) = delete;
    PerPage &operator=(const PerPage &) = delete;

    // The page's state, made on first use.
    T &operator[](const BrowserPage *page) { return m_states[page]; }
    // The page's state, or null when it has none.
    T *find(const BrowserPage *page)
    {
        const auto found = m_states.find(page);
        return found == m_states.end() ? nullptr : &found->second;
    }
    const T *find(const BrowserPage *page) const
    {
        const auto found = m_states.find(page);
        return found == m_states.end() ? nullptr : &found->second;
    }
    T value(const BrowserPage *page) const
    {
        const T *state = find(page);
        return state ? *state : T();
    }
    void remove(const BrowserPage *page) { m_states.erase(page); }
    // Every page's state, by page.
    const std::unordered_map<const BrowserPage *, T> &all() const { return m_states; }

private:
    std::unordered_map<const BrowserPage *, T> m_states;
    QMetaObject::Connection m_forget;
};
