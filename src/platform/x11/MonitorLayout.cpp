#include "platform/x11/MonitorLayout.h"

#include <algorithm>
#include <vector>

namespace platform::x11 {

namespace {

struct Box {
    int64_t left, top, right, bottom;
    int32_t order; // where the server listed it

    int64_t area() const { return (right - left) * (bottom - top); }
    bool empty() const { return right <= left || bottom <= top; }
};

Box intersection(const Box& a, const Box& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom), a.order};
}

// Whether every pixel of box lies in one of the others (all but box's own index). The edges of
// the others cut box into cells; each cell is either wholly inside one of them or not.
bool coveredByOthers(const std::vector<Box>& boxes, size_t self)
{
    const Box& box = boxes[self];
    std::vector<int64_t> xs{box.left, box.right}, ys{box.top, box.bottom};
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (i == self)
            continue;
        const Box part = intersection(boxes[i], box);
        if (part.empty())
            continue;
        xs.insert(xs.end(), {part.left, part.right});
        ys.insert(ys.end(), {part.top, part.bottom});
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (size_t xi = 0; xi + 1 < xs.size(); ++xi)
        for (size_t yi = 0; yi + 1 < ys.size(); ++yi) {
            bool inside = false;
            for (size_t i = 0; i < boxes.size() && !inside; ++i)
                inside = i != self && boxes[i].left <= xs[xi] && xs[xi + 1] <= boxes[i].right &&
                         boxes[i].top <= ys[yi] && ys[yi + 1] <= boxes[i].bottom;
            if (!inside)
                return false;
        }
    return true;
}

// What is left of box outside cut when that is one rectangle (cut takes a strip across the
// whole of one side); false when it would be an L, a U or a frame. An empty result means
// nothing is left.
bool remainder(const Box& box, const Box& cut, Box& left)
{
    const Box shared = intersection(box, cut);
    left = box;
    const bool fullHeight = shared.top == box.top && shared.bottom == box.bottom;
    const bool fullWidth = shared.left == box.left && shared.right == box.right;
    if (fullHeight && fullWidth) {
        left.right = left.left; // all of it
        return true;
    }
    if (fullHeight && shared.left == box.left)
        left.left = shared.right;
    else if (fullHeight && shared.right == box.right)
        left.right = shared.left;
    else if (fullWidth && shared.top == box.top)
        left.top = shared.bottom;
    else if (fullWidth && shared.bottom == box.bottom)
        left.bottom = shared.top;
    else
        return false;
    return true;
}

} // namespace

int32_t coverOnce(MonitorRect* monitors, int32_t count)
{
    std::vector<Box> boxes;
    for (int32_t i = 0; i < count; ++i)
        if (monitors[i].width > 0 && monitors[i].height > 0)
            boxes.push_back({monitors[i].x, monitors[i].y, int64_t(monitors[i].x) + monitors[i].width,
                             int64_t(monitors[i].y) + monitors[i].height, i});

    // Precedence: the larger first, of two alike the one listed first.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.area() > b.area(); });

    // 1. Shown by the others: dropped, the largest first; of two alike the later one goes, so
    // these are looked at from the last of a run of equal areas to its first.
    std::vector<Box> order = boxes;
    std::stable_sort(order.begin(), order.end(), [](const Box& a, const Box& b) {
        return a.area() != b.area() ? a.area() > b.area() : a.order > b.order;
    });
    for (const Box& candidate : order) {
        size_t at = 0;
        while (boxes[at].order != candidate.order)
            ++at;
        if (boxes.size() > 1 && coveredByOthers(boxes, at))
            boxes.erase(boxes.begin() + std::ptrdiff_t(at));
    }

    // 2. Partial overlaps, the one of precedence keeping its rectangle. Each step drops a view
    // or makes one smaller, so this ends.
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < boxes.size() && !again; ++i)
            for (size_t j = i + 1; j < boxes.size() && !again; ++j) {
                if (intersection(boxes[i], boxes[j]).empty())
                    continue;
                again = true;
                Box left;
                if (remainder(boxes[j], boxes[i], left)) {
                    if (left.empty())
                        boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    else
                        boxes[j] = left;
                } else {
                    Box& merged = boxes[i];
                    merged.left = std::min(merged.left, boxes[j].left);
                    merged.top = std::min(merged.top, boxes[j].top);
                    merged.right = std::max(merged.right, boxes[j].right);
                    merged.bottom = std::max(merged.bottom, boxes[j].bottom);
                    merged.order = std::min(merged.order, boxes[j].order);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                }
            }
    }

    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.order < b.order; });
    for (size_t i = 0; i < boxes.size(); ++i)
        monitors[i] = {int32_t(boxes[i].left), int32_t(boxes[i].top), int32_t(boxes[i].right - boxes[i].left),
                       int32_t(boxes[i].bottom - boxes[i].top)};
    return int32_t(boxes.size());
}

} // namespace platform::x11
