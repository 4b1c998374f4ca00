/*
 * Remuxes the audio and video streams of a media file into a new ASF file through libavformat,
 * without decoding. The input is opened and probed first, then the output gets its streams and
 * header, then the packets are copied, and the trailer comes last. A stream map filled while
 * opening the output tells the copy loop where each input stream goes. Every step returns an empty
 * string on success or an error text, and the first error skips all the later steps.
 */
#include "indexer/remux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cstdio>
#include <memory>
#include <vector>

namespace olvo::indexer {
namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// The format context doesn't close its own file handle when freed, so that is done first. After a
// successful run the handle is already closed and null, and this step is skipped.
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

std::string openInput(const std::string& path, Input& input) {
    AVFormatContext* context = nullptr;
    if (int rc = avformat_open_input(&context, path.c_str(), nullptr, nullptr); rc < 0)
        return "cannot open " + path + ": " + errorText(rc);
    // Ownership passes only now, because a failed avformat_open_input frees the context itself.
    input.reset(context);
    if (int rc = avformat_find_stream_info(context, nullptr); rc < 0)
        return "cannot read the streams of " + path + ": " + errorText(rc);
    return {};
}

std::string openOutput(const std::string& path, const AVFormatContext& input, Output& output,
                       std::vector<int>& streamMap) {
    AVFormatContext* context = nullptr;
    if (int rc = avformat_alloc_output_context2(&context, nullptr, "asf", path.c_str()); rc < 0)
        return "cannot prepare " + path + ": " + errorText(rc);
    output.reset(context);
    // -1 marks an input stream that is left out. With data, audio and video streams in that order
    // the map becomes -1, 0, 1.
    streamMap.assign(input.nb_streams, -1);
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream* in = input.streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) continue;
        AVStream* out = avformat_new_stream(context, nullptr);
        if (!out) return "out of memory";
        if (int rc = avcodec_parameters_copy(out->codecpar, in->codecpar); rc < 0) return errorText(rc);
        // Zero lets the muxer pick the tag that fits ASF instead of keeping the input container's.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        streamMap[i] = out->index;
    }
    // Checked before avio_open, so an input without usable streams never creates the file.
    if (context->nb_streams == 0) return "no sound or picture in the input";
    if (int rc = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return "cannot create " + path + ": " + errorText(rc);
    if (int rc = avformat_write_header(context, nullptr); rc < 0)
        return "cannot write the header of " + path + ": " + errorText(rc);
    return {};
}

// Copies every whole packet; the copy of a growing file ends in a cut one,
// which is where the recording stood when the copy was taken.
std::string copyPackets(AVFormatContext& input, AVFormatContext& output, const std::vector<int>& streamMap) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return "out of memory";
    int copied = 0;
    while (av_read_frame(&input, packet.get()) >= 0) {
        const int index = packet->stream_index;
        if (index < 0 || index >= static_cast<int>(streamMap.size()) || streamMap[index] < 0) {
            // The one packet is reused, so a skipped one must be released here. On the other path
            // av_interleaved_write_frame takes over the data and leaves the packet blank.
            av_packet_unref(packet.get());
            continue;
        }
        AVStream* out = output.streams[streamMap[index]];
        // Writing the header may have changed the output's time base, so it is read from the
        // stream here, not assumed equal to the input's.
        av_packet_rescale_ts(packet.get(), input.streams[index]->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        if (int rc = av_interleaved_write_frame(&output, packet.get()); rc < 0)
            return "cannot write a packet: " + errorText(rc);
        ++copied;
    }
    if (copied == 0) return "no packets in the input";
    return {};
}

}  // namespace

std::string indexAsfFile(const std::string& input, const std::string& output) {
    av_log_set_level(AV_LOG_FATAL);
    std::string failure;
    {
        Input in;
        Output out;
        std::vector<int> streamMap;
        failure = openInput(input, in);
        if (failure.empty()) failure = openOutput(output, *in, out, streamMap);
        if (failure.empty()) failure = copyPackets(*in, *out, streamMap);
        // The trailer writes the index, the duration and the final sizes.
        if (failure.empty())
            if (int rc = av_write_trailer(out.get()); rc < 0) failure = "cannot finish " + output + ": " + errorText(rc);
        // Closing flushes the last bytes; a full disk shows here.
        if (failure.empty())
            if (int rc = avio_closep(&out->pb); rc < 0) failure = "cannot write " + output + ": " + errorText(rc);
    }
    // Runs after the inner block has closed both files. It also applies when the input could not
    // be opened, so a file already at the output path goes too.
    if (!failure.empty()) std::remove(output.c_str());
    return failure;
}

}  // namespace olvo::indexer
