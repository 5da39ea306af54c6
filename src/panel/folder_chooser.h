#pragma once

// How the panel asks for a folder: a function it is given, so that the window uses the desktop's
// chooser and the tests answer in its place.

#include <functional>
#include <optional>

#include "state/store.h"

namespace mosaiko::panel {

// Shows a folder chooser and waits until it is closed: the chosen folder, or nothing when the
// user did not choose one (cancelled, closed, the dialog failed, the path is not UTF-8).
using FolderChooser = std::function<std::optional<FolderPath>()>;

}  // namespace mosaiko::panel
