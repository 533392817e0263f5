#pragma once

#include <vector>

#include <QRect>

class QWidget;

namespace pixtrimmo {

/// The reading order of controls by their places: rows from top to bottom,
/// each from left to right. A control belongs to the row of the first one
/// above it when its top lies above that one's middle. Gives the indexes
/// of `places` in that order.
std::vector<int> ReadingOrder(const std::vector<QRect>& places);

/// Tab goes from `first` through the controls of `page` that take focus by
/// Tab, in reading order (places taken within the page).
void SetTabOrderByPlace(QWidget* first, QWidget* page);

} // namespace pixtrimmo
