#pragma once

// The desktop's folder chooser through GTK 3, the one use of GTK in the program: GTK is started
// only when a folder is first chosen, and its events are run only while its dialog is open.

#include <optional>

#include "state/store.h"

namespace mosaiko::panel {

// The desktop's native folder chooser, through GTK 3. Blocks until the dialog is closed.
std::optional<FolderPath> choose_folder_with_gtk();

}  // namespace mosaiko::panel
