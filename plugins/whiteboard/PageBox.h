#pragma once

// The ordered pages of a board and the index of the active one.

#include <cstddef>
#include <vector>

class GraphicsPage;

class PageBox {
public:
    PageBox();
    ~PageBox();
    PageBox(const PageBox&) = delete;
    PageBox& operator=(const PageBox&) = delete;

    GraphicsPage* pageAt(const unsigned long& index) const;
    size_t size() const { return m_pages.size(); }
    long indexForPage(GraphicsPage* page) const;
    GraphicsPage* pageForId(const unsigned& id) const;
    // The page at the active index; none when the index is past the end.
    GraphicsPage* activePage() const;
    void setActivePage(GraphicsPage* page);
    void setActiveIndex(const unsigned long& index) { m_activeIndex = index; }
    unsigned long activeIndex() const { return m_activeIndex; }
    void addPage(GraphicsPage* page);
    // Removes and deletes the page; the active index stays.
    void removePage(GraphicsPage* page);
    const std::vector<GraphicsPage*>& pages() const { return m_pages; }

private:
    std::vector<GraphicsPage*> m_pages;
    unsigned long m_activeIndex = 0;
};
