#include "platform/core/Sound.h"

#include "platform/core/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

// The sound libraries are loaded at the first sound, not at start-up: a program that waits in the tray for weeks
// should not carry them (and the codecs they pull in) while no reminder plays.
namespace {
namespace lib {
#define MYH_SNDFILE_FUNCTIONS(X) X(sf_close) X(sf_open_fd) X(sf_readf_float)
#define MYH_PULSE_FUNCTIONS(X)       \
    X(pa_channel_map_init_extend)    \
    X(pa_context_connect)            \
    X(pa_context_disconnect)         \
    X(pa_context_get_state)          \
    X(pa_context_new_with_proplist)  \
    X(pa_context_set_state_callback) \
    X(pa_context_unref)              \
    X(pa_mainloop_dispatch)          \
    X(pa_mainloop_free)              \
    X(pa_mainloop_get_api)           \
    X(pa_mainloop_new)               \
    X(pa_mainloop_poll)              \
    X(pa_mainloop_prepare)           \
    X(pa_operation_cancel)           \
    X(pa_operation_get_state)        \
    X(pa_operation_unref)            \
    X(pa_proplist_free)              \
    X(pa_proplist_new)               \
    X(pa_proplist_sets)              \
    X(pa_sample_spec_valid)          \
    X(pa_stream_begin_write)         \
    X(pa_stream_cancel_write)        \
    X(pa_stream_connect_playback)    \
    X(pa_stream_disconnect)          \
    X(pa_stream_drain)               \
    X(pa_stream_get_state)           \
    X(pa_stream_new_with_proplist)   \
    X(pa_stream_set_state_callback)  \
    X(pa_stream_set_write_callback)  \
    X(pa_stream_unref)               \
    X(pa_stream_write)
#define MYH_DECLARE(name) decltype(&::name) name = nullptr;
MYH_SNDFILE_FUNCTIONS(MYH_DECLARE)
MYH_PULSE_FUNCTIONS(MYH_DECLARE)
#undef MYH_DECLARE

// Each library by its run-time name; loaded once and kept. False when either is missing or lacks a function.
bool Load() {
    static const bool loaded = [] {
        void* sndfile = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        void* pulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!sndfile || !pulse)
            return false;
        bool all = true;
#define MYH_RESOLVE(handle, name)                                     \
    name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    all = all && name;
#define MYH_RESOLVE_SNDFILE(name) MYH_RESOLVE(sndfile, name)
#define MYH_RESOLVE_PULSE(name) MYH_RESOLVE(pulse, name)
        MYH_SNDFILE_FUNCTIONS(MYH_RESOLVE_SNDFILE)
        MYH_PULSE_FUNCTIONS(MYH_RESOLVE_PULSE)
#undef MYH_RESOLVE_PULSE
#undef MYH_RESOLVE_SNDFILE
#undef MYH_RESOLVE
        return all;
    }();
    return loaded;
}
}  // namespace lib

using Clock = std::chrono::steady_clock;

// A server that accepts the connection but never answers must not freeze the program for longer than this.
constexpr std::chrono::milliseconds ConnectTimeout{3000};

struct FileDescriptor {
    int Fd = -1;
    ~FileDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
};
struct SndFileCloser {
    void operator()(SNDFILE* f) const { lib::sf_close(f); }
};
struct PropListFree {
    void operator()(pa_proplist* p) const { lib::pa_proplist_free(p); }
};
struct MainLoopFree {
    void operator()(pa_mainloop* m) const { lib::pa_mainloop_free(m); }
};
struct ContextRelease {
    void operator()(pa_context* c) const {
        lib::pa_context_set_state_callback(c, nullptr, nullptr);
        lib::pa_context_disconnect(c);
        lib::pa_context_unref(c);
    }
};
struct StreamRelease {
    void operator()(pa_stream* s) const {
        lib::pa_stream_set_state_callback(s, nullptr, nullptr);
        lib::pa_stream_set_write_callback(s, nullptr, nullptr);
        if (lib::pa_stream_get_state(s) == PA_STREAM_READY || lib::pa_stream_get_state(s) == PA_STREAM_CREATING)
            lib::pa_stream_disconnect(s);
        lib::pa_stream_unref(s);
    }
};
struct OperationRelease {
    void operator()(pa_operation* o) const {
        if (lib::pa_operation_get_state(o) == PA_OPERATION_RUNNING)
            lib::pa_operation_cancel(o);
        lib::pa_operation_unref(o);
    }
};

enum class TOutcome { Running, Finished, Failed };

// What the callbacks share; outlives every pulse object of one playback.
struct TPlayback {
    SNDFILE* File = nullptr;
    int Channels = 0;
    pa_stream* Stream = nullptr;
    std::unique_ptr<pa_operation, OperationRelease> Drain;
    bool StreamReady = false;
    bool AllWritten = false;
    TOutcome Outcome = TOutcome::Running;
};

void OnDrained(pa_stream*, int success, void* userdata) {
    auto* p = static_cast<TPlayback*>(userdata);
    p->Outcome = success ? TOutcome::Finished : TOutcome::Failed;
}

void FinishWriting(TPlayback* p) {
    if (p->AllWritten)
        return;
    p->AllWritten = true;
    pa_operation* op = lib::pa_stream_drain(p->Stream, OnDrained, p);
    if (!op) {
        p->Outcome = TOutcome::Failed;
        return;
    }
    p->Drain.reset(op);
}

// Decodes straight into the server's buffer, as much as it asks for.
void OnWritable(pa_stream* stream, size_t nbytes, void* userdata) {
    auto* p = static_cast<TPlayback*>(userdata);
    if (p->AllWritten || p->Outcome != TOutcome::Running)
        return;
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(p->Channels);
    while (nbytes >= frameBytes) {
        void* data = nullptr;
        size_t size = nbytes;
        if (lib::pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes) {
            p->Outcome = TOutcome::Failed;
            return;
        }
        const sf_count_t wanted = static_cast<sf_count_t>(std::min(size, nbytes) / frameBytes);
        const sf_count_t got = lib::sf_readf_float(p->File, static_cast<float*>(data), wanted);
        if (got <= 0) {
            lib::pa_stream_cancel_write(stream);
            FinishWriting(p);
            return;
        }
        const size_t written = static_cast<size_t>(got) * frameBytes;
        if (lib::pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            p->Outcome = TOutcome::Failed;
            return;
        }
        nbytes -= written;
        if (got < wanted) {
            FinishWriting(p);
            return;
        }
    }
}

void OnStreamState(pa_stream* stream, void* userdata) {
    auto* p = static_cast<TPlayback*>(userdata);
    switch (lib::pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            p->StreamReady = true;
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            if (p->Outcome == TOutcome::Running)
                p->Outcome = TOutcome::Failed;
            break;
        default:
            break;
    }
}

void OnContextState(pa_context* context, void* userdata) {
    auto* p = static_cast<TPlayback*>(userdata);
    switch (lib::pa_context_get_state(context)) {
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            if (p->Outcome == TOutcome::Running)
                p->Outcome = TOutcome::Failed;
            break;
        default:
            break;
    }
}

}  // namespace

int64_t PlaybackLimitMs(int64_t frames, int sampleRate, int extraMs) {
    if (frames < 0 || sampleRate <= 0)
        return std::max(0, extraMs);
    // Whole seconds first: frames * 1000 would overflow for a length that is unknown (the largest count) or huge.
    const int64_t seconds = frames / sampleRate;
    const int64_t lengthMs =
        seconds >= MaxSoundMs / 1000
            ? MaxSoundMs
            : std::min<int64_t>(MaxSoundMs, seconds * 1000 + (frames % sampleRate) * 1000 / sampleRate);
    return std::max<int64_t>(0, lengthMs + extraMs);
}

bool PlaySoundFileBlocking(const QString& path, int extraDeadlineMs) {
    if (path.isEmpty() || !lib::Load())
        return false;
    // Only a regular file has an end. A FIFO or a device would block the open or never stop giving data, and opening
    // some devices does something by itself, so anything else is not even opened. Non-blocking, in case the name
    // changes into a FIFO between the look and the open.
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    FileDescriptor fd{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (fd.Fd < 0 || ::fstat(fd.Fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    SF_INFO info{};
    // The descriptor stays ours: closed after the file, whatever the library does on a failed open.
    std::unique_ptr<SNDFILE, SndFileCloser> file(lib::sf_open_fd(fd.Fd, SFM_READ, &info, SF_FALSE));
    if (!file)
        return false;

    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32NE;
    sampleSpec.rate = static_cast<uint32_t>(info.samplerate);
    sampleSpec.channels = static_cast<uint8_t>(info.channels);
    if (info.samplerate <= 0 || info.channels <= 0 || info.channels > static_cast<int>(PA_CHANNELS_MAX) ||
        info.frames < 0 || !lib::pa_sample_spec_valid(&sampleSpec))
        return false;
    pa_channel_map map;
    if (!lib::pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_WAVEEX))
        return false;

    const auto started = Clock::now();
    const auto deadline =
        started + std::chrono::milliseconds(PlaybackLimitMs(info.frames, info.samplerate, extraDeadlineMs));
    const auto connectDeadline = std::min(deadline, started + ConnectTimeout);

    TPlayback playback;
    playback.File = file.get();
    playback.Channels = info.channels;

    // Declared in this order so that the stream goes before its context and the context before its main loop.
    std::unique_ptr<pa_mainloop, MainLoopFree> loop(lib::pa_mainloop_new());
    if (!loop)
        return false;
    std::unique_ptr<pa_proplist, PropListFree> props(lib::pa_proplist_new());
    lib::pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "MyHoravel");
    lib::pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "event");
    std::unique_ptr<pa_context, ContextRelease> context(
        lib::pa_context_new_with_proplist(lib::pa_mainloop_get_api(loop.get()), "MyHoravel", props.get()));
    if (!context)
        return false;
    lib::pa_context_set_state_callback(context.get(), OnContextState, &playback);
    // No server given: libpulse then honours PULSE_SERVER and the client configuration. Never start a server.
    if (lib::pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;

    std::unique_ptr<pa_stream, StreamRelease> stream;
    while (playback.Outcome == TOutcome::Running) {
        if (!stream && lib::pa_context_get_state(context.get()) == PA_CONTEXT_READY) {
            stream.reset(lib::pa_stream_new_with_proplist(context.get(), "Sound", &sampleSpec, &map, props.get()));
            if (!stream)
                break;
            playback.Stream = stream.get();
            lib::pa_stream_set_state_callback(stream.get(), OnStreamState, &playback);
            lib::pa_stream_set_write_callback(stream.get(), OnWritable, &playback);
            if (lib::pa_stream_connect_playback(stream.get(), nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
                0)
                break;
        }
        const auto now = Clock::now();
        const auto limit = playback.StreamReady ? deadline : connectDeadline;
        if (now >= limit)
            break;
        // Sleep until something happens or the limit is reached (capped so the microseconds fit an int).
        const auto waitUs = std::min<int64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(limit - now).count() + 1, 1'000'000);
        if (lib::pa_mainloop_prepare(loop.get(), static_cast<int>(waitUs)) < 0 ||
            lib::pa_mainloop_poll(loop.get()) < 0 || lib::pa_mainloop_dispatch(loop.get()) < 0)
            break;
    }
    const bool finished = playback.Outcome == TOutcome::Finished;
    // Cancel the drain before its stream goes, then stream, context and loop in that order.
    playback.Drain.reset();
    stream.reset();
    context.reset();
    loop.reset();
    return finished;
}

bool RealPlaySoundFile(const QString& path) {
    return PlaySoundFileBlocking(path, 5000);
}
