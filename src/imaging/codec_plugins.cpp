/*
 * Deletes one variable from the process's environment; if it is not set, nothing changes.
 */
#include "imaging/codec_plugins.h"

#include <cstdlib>

namespace mosaiko {

void ignore_codec_plugin_folders_from_the_environment() { ::unsetenv(heif_plugin_path_variable); }

}  // namespace mosaiko
