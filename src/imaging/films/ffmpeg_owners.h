#pragma once

// FFmpeg's objects held by std::unique_ptr, each let go by FFmpeg's own function for it: the
// poster's reader and the web version's maker hold the same kinds.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace mosaiko {

struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct AvFree {
    void operator()(std::uint8_t* block) const { av_free(block); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

}  // namespace mosaiko
