#pragma once

// The codec plugins a picture library would load from folders the environment names. libheif, as
// it starts (at the first HEIF picture), loads every library in the folders LIBHEIF_PLUGIN_PATH
// lists, so a variable left set in a session, a script or a service would run that code in every
// job. libheif has no way to be started without reading it (its heif_init_params say nothing of
// plugins), so the variable goes before the program does anything: libheif then loads plugins
// from its compiled-in system folder only (/usr/lib/<multiarch>/libheif/plugins, owned by the
// system; Debian 12's libheif ships none there, its codecs being linked in).

namespace mosaiko {

// Removes LIBHEIF_PLUGIN_PATH from the environment. Call it at the start of main, before any
// thread is started: changing the environment while another thread may read it is not safe.
void ignore_codec_plugin_folders_from_the_environment();

// The variable that would name them; the reader refuses to start libheif while it is set.
inline constexpr const char* heif_plugin_path_variable = "LIBHEIF_PLUGIN_PATH";

}  // namespace mosaiko
