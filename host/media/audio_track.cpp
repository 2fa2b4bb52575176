/*
 * Takes the first audio stream of an input file, trims it to a span and writes it into an output
 * that is being muxed. Open chooses between two paths: packets copied as they are when the rule
 * for the output's name lists their codec, or decoding, resampling and encoding again. MuxUntil
 * then pulls packets through Read up to a given time, and Finish ends the track. When re-encoding,
 * samples go from Decoded through the resampler and a FIFO to Encode, and both paths end in Write.
 * Times are kept in seconds from the span's start.
 */
#include "media/audio_track.h"

#include <algorithm>
#include <cmath>

#include "app/outside_text.h"
#include "media/video.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace ebs {
namespace encode {

namespace {

// How far into a span a copied packet must reach to be taken, in seconds: rounding only.
constexpr double kSpanSlack = 1e-6;
// PCM's frames, which have no size of their own, in samples.
constexpr int kPcmFrameSamples = 1024;

}  // namespace

// Must run before the output's header is written, since it adds a stream. A null decoder_
// afterwards means the packets are copied; Read and Finish tell the two paths apart by it.
bool AudioTrack::Open(const EncodeSettings& settings, const std::string& finalName,
                      AVFormatContext* out, std::string* error) {
    out_ = out;
    name_ = Quote(settings.audioFrom);
    std::string reason;
    in_ = av::OpenInput(settings.audioFrom, nullptr, nullptr, nullptr, 0, nullptr, &reason);
    if (!in_) {
        *error = "cannot read the sound of " + name_ + ": " + Printable(reason);
        return false;
    }
    AVFormatContext* in = in_.get();
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* stream = in->streams[i];
        if (source_ == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The first audio stream wins. The others are marked for discarding, so the demuxer
            // may drop their packets early; Read still checks the index of what arrives.
            source_ = stream;
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (source_ == nullptr) {
        *error = name_ + " has no sound to take";
        return false;
    }
    // The span's start on the file's time line, which starts where its first stream does.
    const double start =
        in->start_time != AV_NOPTS_VALUE ? Seconds(in->start_time, AV_TIME_BASE_Q) : 0.0;
    // The point in the file that counts as second 0 of the output. For a file starting at 1.5 s
    // and an audioStart of 10, zero_ is 11.5.
    zero_ = start + settings.audioStart;
    cut_ = settings.audioStart > 0.0;
    if (settings.audioSeconds > 0.0) limit_ = settings.audioSeconds;
    if (settings.audioStart > 0.0) {
        // With stream -1 the seek counts in AV_TIME_BASE units. The target is also the upper
        // bound, so it aims at or before the span's start and not past it; Read and Decoded drop
        // what comes too early.
        const auto at = static_cast<int64_t>(std::llround(zero_ * AV_TIME_BASE));
        avformat_seek_file(in, -1, std::numeric_limits<int64_t>::min(), at, at, 0);
    }
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(out, nullptr);
    if (!packet_ || stream_ == nullptr) {
        *error = "out of memory";
        return false;
    }
    const AudioRule rule = AudioRuleFor(finalName);
    const char* codec = avcodec_get_name(source_->codecpar->codec_id);
    if (IsOneOf(codec, rule.copied)) {
        avcodec_parameters_copy(stream_->codecpar, source_->codecpar);
        // The tag belongs to the source's container. Zero lets the muxer choose one that fits its
        // own format.
        stream_->codecpar->codec_tag = 0;
        stream_->time_base = source_->time_base;
        return true;
    }
    const AVCodec* decoder = avcodec_find_decoder(source_->codecpar->codec_id);
    const AVCodec* encoder = avcodec_find_encoder_by_name(rule.encoder);
    if (decoder == nullptr || encoder == nullptr) {
        *error = "cannot re-encode the sound of " + name_ + " (" + codec + " -> " + rule.encoder +
                 "): this FFmpeg lacks the codec";
        return false;
    }
    decoder_.reset(avcodec_alloc_context3(decoder));
    encoder_.reset(avcodec_alloc_context3(encoder));
    decoded_.reset(av_frame_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !encoder_ || !decoded_ || !frame_) {
        *error = "out of memory";
        return false;
    }
    avcodec_parameters_to_context(decoder_.get(), source_->codecpar);
    // The decoder needs the unit of the packets' timestamps to adjust them, for example when it
    // trims priming samples.
    decoder_->pkt_timebase = source_->time_base;
    int status = avcodec_open2(decoder_.get(), decoder, nullptr);
    if (status < 0) {
        *error = Failed("cannot decode the sound of " + name_, status);
        return false;
    }
    AVCodecContext* e = encoder_.get();
    e->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    e->sample_rate = decoder_->sample_rate;
    if (encoder->supported_samplerates != nullptr) {
        // The source's rate where the encoder takes it, else its first (Opus: 48 kHz only).
        int rate = encoder->supported_samplerates[0];
        // The list ends with a zero. A 44100 Hz source keeps its rate if 44100 is listed, else the
        // first entry stands and the resampler converts.
        for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
            if (*r == decoder_->sample_rate) rate = *r;
        }
        e->sample_rate = rate;
    }
    // Some sources give only a number of channels. The usual layout for that number is filled in
    // (2 becomes stereo), because the encoder and the resampler are both set up from it.
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&decoder_->ch_layout, decoder_->ch_layout.nb_channels);
    }
    av_channel_layout_copy(&e->ch_layout, &decoder_->ch_layout);
    e->bit_rate = rule.bitRate;
    // One tick is one sample, so a frame's pts is simply the count of samples before it.
    e->time_base = {1, e->sample_rate};
    // Has to be set before the encoder is opened: the codec's headers then go to extradata, which
    // is copied to the stream below, instead of into the packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(e, encoder, nullptr);
    if (status < 0) {
        *error = Failed("cannot encode the sound of " + name_ + " as " + rule.encoder, status);
        return false;
    }
    avcodec_parameters_from_context(stream_->codecpar, e);
    stream_->time_base = e->time_base;
    TagEncoder(out, stream_, rule.encoder);
    SwrContext* resampler = nullptr;
    status = swr_alloc_set_opts2(&resampler, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                 &decoder_->ch_layout, decoder_->sample_fmt, decoder_->sample_rate,
                                 0, nullptr);
    // Ownership is taken before the status is looked at, so the resampler is freed on the failing
    // paths too.
    resampler_.reset(resampler);
    if (status >= 0) status = swr_init(resampler);
    if (status < 0) {
        *error = Failed("cannot resample the sound of " + name_, status);
        return false;
    }
    const int frameSize = e->frame_size > 0 ? e->frame_size : kPcmFrameSamples;
    // The size is only a start, as the FIFO grows when more is written to it.
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, frameSize * 2));
    frame_->format = e->sample_fmt;
    frame_->sample_rate = e->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &e->ch_layout);
    frame_->nb_samples = frameSize;
    if (!fifo_ || av_frame_get_buffer(frame_.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool AudioTrack::Write(AVPacket* packet, AVRational base, std::string* error) {
    // The muxer may have changed the stream's time base when it wrote the header, so timestamps
    // are converted here, at the last moment. av_interleaved_write_frame takes over the packet's
    // data and leaves it blank, which is why callers don't unref it.
    packet->stream_index = stream_->index;
    av_packet_rescale_ts(packet, base, stream_->time_base);
    const int written = av_interleaved_write_frame(out_, packet);
    if (written < 0) {
        *error = Failed("cannot write the sound", written);
        return false;
    }
    return true;
}

// Resamples the decoded frame's part inside the span into the FIFO, and codes what fills frames.
bool AudioTrack::Decoded(std::string* error) {
    AVFrame* in = decoded_.get();
    const int64_t pts = in->best_effort_timestamp;
    const double rate = in->sample_rate;
    // The frame's start relative to the span. A frame without a timestamp is taken to follow
    // straight on from the one before.
    const double from =
        (pts != AV_NOPTS_VALUE ? Seconds(pts, source_->time_base) : zero_ + position_) - zero_;
    position_ = from + in->nb_samples / rate;
    // Samples before the span are skipped and those past its limit left out. At 48000 Hz, a
    // 1024-sample frame starting at -0.015625 s gives skip 750 and keep 274; one starting 0.015625
    // s before the limit gives skip 0 and keep 750.
    const int skip = std::clamp(static_cast<int>(std::ceil(-from * rate)), 0, in->nb_samples);
    const double keepUntil = std::min((limit_ - from) * rate, double(in->nb_samples));
    const int keep = std::max(0, static_cast<int>(keepUntil) - skip);
    if (keep == 0) return true;
    // Negative means that nothing has been kept yet. The first kept sample sets the output's
    // position, so sound that begins 0.5 s into the span starts at sample 24000 at 48 kHz; from
    // there Encode just counts.
    if (samples_ < 0) {
        samples_ = std::llround(std::max(from, 0.0) * encoder_->sample_rate);
    }
    const int planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in->format));
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(in->format));
    const int channels = in->ch_layout.nb_channels;
    // Planar audio has a pointer per channel, interleaved audio a single one whose step covers all
    // channels. Skipping 750 samples of 16-bit stereo moves 1500 bytes in each plane, or 3000 in
    // the one interleaved buffer.
    converted_.assign(static_cast<size_t>(planar ? channels : 1), nullptr);
    for (size_t i = 0; i < converted_.size(); ++i)
        converted_[i] =
            in->extended_data[i] + static_cast<ptrdiff_t>(skip) * bytes * (planar ? 1 : channels);
    // An upper bound that includes what the resampler still holds. The buffer is replaced only
    // when this outgrows it.
    const int room = swr_get_out_samples(resampler_.get(), keep);
    if (room > capacity_) {
        resampled_.reset(av_frame_alloc());
        if (!resampled_) {
            *error = "out of memory";
            return false;
        }
        resampled_->format = encoder_->sample_fmt;
        resampled_->sample_rate = encoder_->sample_rate;
        av_channel_layout_copy(&resampled_->ch_layout, &encoder_->ch_layout);
        resampled_->nb_samples = room;
        if (av_frame_get_buffer(resampled_.get(), 0) < 0) {
            *error = "out of memory";
            return false;
        }
        capacity_ = room;
    }
    const int made = swr_convert(resampler_.get(), resampled_->extended_data, capacity_,
                                 const_cast<const uint8_t**>(converted_.data()), keep);
    if (made < 0) {
        *error = Failed("cannot resample the sound of " + name_, made);
        return false;
    }
    av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(resampled_->extended_data), made);
    return Encode(false, error);
}

// Codes the FIFO's whole frames; with flush, what is left of it too, and the encoder's delay.
bool AudioTrack::Encode(bool flush, std::string* error) {
    const int frameSize = frame_->nb_samples;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
           (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        // The encoder may still hold a reference to the last frame's buffer, so it must not be
        // overwritten in place.
        int status = av_frame_make_writable(frame_.get());
        if (status < 0) {
            *error = Failed("cannot encode the sound", status);
            return false;
        }
        const int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        // Only a flush can make n smaller than a frame. The full size is put back after sending,
        // because the next call reads it as the frame size and a new buffer is allocated by it.
        frame_->nb_samples = n;
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), n);
        frame_->pts = samples_;
        samples_ += n;
        status = avcodec_send_frame(encoder_.get(), frame_.get());
        frame_->nb_samples = frameSize;
        if (status < 0) {
            *error = Failed("cannot encode the sound", status);
            return false;
        }
        // One frame may yield no packet or several. packet_ also carries the input, which Read has
        // released by now.
        while (avcodec_receive_packet(encoder_.get(), packet_.get()) >= 0) {
            if (!Write(packet_.get(), encoder_->time_base, error)) return false;
        }
    }
    if (!flush) return true;
    // A null frame tells the encoder that the input is over, so it gives up its delayed packets.
    // It takes no more frames after that.
    avcodec_send_frame(encoder_.get(), nullptr);
    while (avcodec_receive_packet(encoder_.get(), packet_.get()) >= 0) {
        if (!Write(packet_.get(), encoder_->time_base, error)) return false;
    }
    return true;
}

// One packet of the stream: copied, or decoded into the FIFO. At its end, the decoder flushed.
bool AudioTrack::Read(std::string* error) {
    int status = 0;
    while ((status = av_read_frame(in_.get(), packet_.get())) >= 0 &&
           packet_->stream_index != source_->index)
        av_packet_unref(packet_.get());
    if (status < 0) {
        // Stops MuxUntil even when the sound is shorter than the time asked for.
        ended_ = true;
        if (!decoder_) return true;
        avcodec_send_packet(decoder_.get(), nullptr);
        while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
            if (!Decoded(error)) return false;
        }
        return true;
    }
    if (!decoder_) {
        const double from = Seconds(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts,
                                    source_->time_base) -
                            zero_;
        // Set before the packet is judged, so a dropped one still moves the position on, and one
        // starting past the limit ends MuxUntil's loop.
        position_ = from;
        // The packets that sound inside the span, the first perhaps starting before it (the
        // container's edit list passes over that part); from the file's start, also those before
        // it (AAC's priming, which its decoder needs).
        const double ends = from + Seconds(packet_->duration, source_->time_base);
        // Packets are kept whole, so one that straddles either edge of the span is written in
        // full.
        if ((cut_ && ends <= kSpanSlack) || from >= limit_) {
            av_packet_unref(packet_.get());
            return true;
        }
        // With zero_ at 10.5 s and a time base of 1/48000 the shift is 504000, so a packet at
        // 503500 that reaches into the span is written at -500.
        const auto shift = std::llround(zero_ / av_q2d(source_->time_base));
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= shift;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= shift;
        packet_->pos = -1;
        return Write(packet_.get(), source_->time_base, error);
    }
    status = avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // A packet the decoder cannot take is passed over, as ffmpeg does.
    if (status < 0 && status != AVERROR(EAGAIN)) return true;
    while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
        if (!Decoded(error)) return false;
    }
    return true;
}

// Reads until the sound has reached the given time, the limit or the end of the file. It works by
// whole packets, so it may run a little past that time, and returns at once if already there.
bool AudioTrack::MuxUntil(double until, std::string* error) {
    while (!ended_ && position_ < std::min(until, limit_)) {
        if (!Read(error)) return false;
    }
    return true;
}

// To be called once, last: it flushes the encoder. Lowering limit_ first makes Read and Decoded
// stop at the new end as well.
bool AudioTrack::Finish(double end, std::string* error) {
    limit_ = std::min(limit_, end);
    if (!MuxUntil(limit_, error)) return false;
    if (!decoder_) return true;
    // What the resampler holds back, then the FIFO cut where the video ends.
    if (capacity_ > 0) {
        // Null input asks the resampler for the samples it has buffered. A capacity_ of 0 means
        // that nothing ever reached it.
        const int made =
            swr_convert(resampler_.get(), resampled_->extended_data, capacity_, nullptr, 0);
        if (made > 0) {
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(resampled_->extended_data),
                                made);
        }
    }
    if (samples_ >= 0) {
        const int64_t last = std::llround(limit_ * encoder_->sample_rate);
        const int64_t keep = std::max<int64_t>(0, last - samples_);
        const int held = av_audio_fifo_size(fifo_.get());
        if (keep < held) av_audio_fifo_drain(fifo_.get(), static_cast<int>(held - keep));
    }
    return Encode(true, error);
}

}  // namespace encode
}  // namespace ebs
