#include "plugins/whiteboard/PageBox.h"

#include <algorithm>

#include "plugins/whiteboard/GraphicsPage.h"

PageBox::PageBox() { m_pages.reserve(100); }

PageBox::~PageBox() {
    for (GraphicsPage* page : m_pages) delete page;
}

GraphicsPage* PageBox::pageAt(const unsigned long& index) const {
    return index < m_pages.size() ? m_pages[index] : nullptr;
}

long PageBox::indexForPage(GraphicsPage* page) const {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<long>(it - m_pages.begin());
}

GraphicsPage* PageBox::pageForId(const unsigned& id) const {
    for (GraphicsPage* page : m_pages)
        if (page->pageId() == id) return page;
    return nullptr;
}

GraphicsPage* PageBox::activePage() const { return pageAt(m_activeIndex); }

void PageBox::setActivePage(GraphicsPage* page) {
    const long index = indexForPage(page);
    if (index >= 0) m_activeIndex = static_cast<unsigned long>(index);
}

void PageBox::addPage(GraphicsPage* page) {
    if (page != nullptr) m_pages.push_back(page);
}

void PageBox::removePage(GraphicsPage* page) {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it == m_pages.end()) return;
    m_pages.erase(it);
    delete page;
}
