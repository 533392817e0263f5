/*
 * Derives the Tab order of a page from where its controls stand, so it follows the layout without
 * a hand-kept list. SetTabOrderByPlace() collects the controls and their rectangles in two
 * parallel vectors, and ReadingOrder() returns indexes that are valid for both.
 */
#include "app/TabOrder.h"

#include <algorithm>
#include <numeric>

#include <QWidget>

namespace pixtrimmo {

std::vector<int> ReadingOrder(const std::vector<QRect>& places) {
    std::vector<int> byTop(places.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](int a, int b) { return places[a].top() < places[b].top(); });
    std::vector<int> order;
    for (std::size_t start = 0; start < byTop.size();) {
        // The topmost control left sets the row. With top 0 and height 20 its middle is 9: a
        // control with top 8 joins the row, one with top 9 starts the next.
        const int middle = places[byTop[start]].center().y();
        std::size_t end = start + 1;
        while (end < byTop.size() && places[byTop[end]].top() < middle)
            ++end;
        std::vector<int> row(byTop.begin() + static_cast<std::ptrdiff_t>(start),
                             byTop.begin() + static_cast<std::ptrdiff_t>(end));
        std::stable_sort(row.begin(), row.end(),
                         [&](int a, int b) { return places[a].left() < places[b].left(); });
        order.insert(order.end(), row.begin(), row.end());
        start = end;
    }
    return order;
}

namespace {
bool TakesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// A part of a control that takes focus itself (the edit of a combo box).
bool InsideAControl(const QWidget* w, const QWidget* page) {
    for (const QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget())
        if (TakesTab(up))
            return true;
    return false;
}
} // namespace

void SetTabOrderByPlace(QWidget* first, QWidget* page) {
    std::vector<QWidget*> controls;
    std::vector<QRect> places;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!TakesTab(w) || InsideAControl(w, page))
            continue;
        controls.push_back(w);
        // Controls may sit in nested containers, so their places are converted to the page's
        // coordinates to be comparable.
        places.emplace_back(w->mapTo(page, QPoint(0, 0)), w->size());
    }
    QWidget* previous = first;
    for (const int i : ReadingOrder(places)) {
        // Each call links one pair, so the chain must be built from front to back.
        QWidget::setTabOrder(previous, controls[static_cast<std::size_t>(i)]);
        previous = controls[static_cast<std::size_t>(i)];
    }
}

} // namespace pixtrimmo
