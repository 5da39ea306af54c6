#pragma once

// Where each named widget of the panel was drawn, for the tests that drive the panel as a user
// would; in the program no probe is set and recording costs one test of a pointer.

#include <functional>
#include <string_view>

namespace mosaiko::panel {

// Where a widget was drawn in the frame and whether it reacted to input.
struct ItemRecord {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool enabled = true;
};

// Tests drive the panel like a user does, which needs to know where each widget lies: with a
// probe set, every named widget reports itself right after it was drawn.
using ItemProbe = std::function<void(std::string_view name, const ItemRecord& record)>;

void set_item_probe(ItemProbe probe);

// Reports the widget drawn last under `name` to the probe, if one is set.
void record_item(std::string_view name);

}  // namespace mosaiko::panel
