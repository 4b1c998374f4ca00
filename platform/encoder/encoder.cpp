/*
 * Maps failure numbers to texts and errno values to failure numbers, holds the settings a
 * recording is started from, and hands out encoders. The setters check a value before they store
 * it, so a call that throws leaves the earlier setting in place. Sources and groups sit behind
 * unique_ptr, so a reference returned by addSource or add stays valid while the lists grow. The
 * installed factory is shared by the whole process and guarded by factoryMutex.
 */
#include "platform/encoder/encoder.h"

#include "platform/encoder/ffmpeg_encoder.h"

#include <cerrno>
#include <mutex>
#include <utility>

namespace olvo::encoder {

// The switch works on the unsigned value because labels such as 0x80004005 do not fit a signed
// 32-bit number.
std::string describe(HResult number) {
    switch (static_cast<std::uint32_t>(number)) {
    case 0xC00D0BC6: return "The profile is not valid.";
    case 0xC00D0BC4: return "The video codec requested by the profile is not installed.";
    case 0xC00D0072: return "The audio capture device cannot be used.";
    case 0x80070057: return "The parameter is incorrect.";
    case 0x80070020: return "The process cannot access the file because it is being used by another process.";
    case 0x80040154: return "The encoder component is not installed.";
    case 0x80070002: return "The system cannot find the file specified.";
    case 0x80070050: return "The file exists.";
    case 0x80070003: return "The system cannot find the path specified.";
    case 0x80070005: return "Access is denied.";
    case 0x8007000D: return "The data is invalid.";
    case 0x80070070: return "There is not enough space on the disk.";
    case 0x80070015: return "The device is not ready.";
    case 0x800700DF: return "The file size exceeds the limit allowed and cannot be saved.";
    case 0x8007045D: return "The request could not be performed because of an I/O device error.";
    case 0x8000FFFF: return "Catastrophic failure.";
    case 0x80004005: return "Unspecified error.";
    default: return {};
    }
}

// Several causes share a number: a read-only file system and a missing permission both give
// kAccessDenied. An errno without a case, 0 included, gives kFail.
HResult fileFailure(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EFBIG: return kFileTooLarge;
    case EIO: return kIoDeviceError;
    case ENODEV:
    case ENXIO: return kDeviceNotReady;
    case ENAMETOOLONG: return kInvalidArgument;
    default: return kFail;
    }
}

namespace {
// An unknown number with details yields the details alone, without a leading space.
std::string describeWith(HResult number, const std::string& details) {
    std::string text = describe(number);
    if (!details.empty()) text += (text.empty() ? "" : " ") + details;
    return text;
}
}  // namespace

EncoderError::EncoderError(HResult number, const std::string& details)
    : std::runtime_error(describeWith(number, details)), number_(number), description_(describeWith(number, details)) {}

void Source::setInput(const std::string& input, const std::string&, const std::string&) {
    if (input.empty()) throw EncoderError(kInvalidArgument, "The input is empty.");
    input_ = input;
}

// A second source of the same kind is accepted, but source() goes on returning the first.
Source& SourceGroup::addSource(SourceKind kind) {
    if (kind != SourceKind::Audio && kind != SourceKind::Video) throw EncoderError(kInvalidArgument);
    sources_.push_back(std::make_unique<Source>(kind));
    return *sources_.back();
}

const Source* SourceGroup::source(SourceKind kind) const {
    for (const auto& s : sources_)
        if (s->kind() == kind) return s.get();
    return nullptr;
}

void SourceGroup::setProfile(const std::string& xml) {
    owner_.checkProfile(xml);
    profile_ = xml;
}

SourceGroup& SourceGroupCollection::add(const std::string& name) {
    if (name.empty()) throw EncoderError(kInvalidArgument, "The source group has no name.");
    for (const auto& g : groups_)
        if (g->name() == name) throw EncoderError(kInvalidArgument, "A source group named " + name + " exists.");
    groups_.push_back(std::make_unique<SourceGroup>(owner_, name));
    return *groups_.back();
}

void OutputFile::setRecordLength(std::int64_t milliseconds) {
    if (milliseconds < 0) throw EncoderError(kInvalidArgument, "The record length is negative.");
    recordLength_ = milliseconds;
}

namespace {
std::mutex factoryMutex;
// The static is built at first use, so a factory can be installed while other globals are still
// being initialised. Hold factoryMutex while using the reference.
EncoderFactory& installedFactory() {
    static EncoderFactory factory;
    return factory;
}
}  // namespace

std::unique_ptr<Encoder> createEncoder() {
    // The factory is copied under the lock and called after its release, so it may itself call
    // setEncoderFactory without a deadlock.
    EncoderFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory) {
        auto encoder = factory();
        // A factory that returns null counts as a missing component, so the caller gets an encoder
        // or an exception.
        if (!encoder) throw EncoderError(kComponentMissing);
        return encoder;
    }
    return createFfmpegEncoder();
}

void setEncoderFactory(EncoderFactory factory) {
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

}  // namespace olvo::encoder
