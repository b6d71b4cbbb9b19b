/*
 * Builds a WAVE file in memory and writes it as a header followed by the sample bytes.
 * write_wav_file checks the channel count and that the frames are whole, lets make_wav_header
 * reject lengths that the 32-bit size fields cannot hold, and has wav_sample_bytes convert the
 * samples. The put helpers advance a cursor passed by reference, so the order of calls in
 * make_wav_header is the layout of the file. Failures come back as status codes.
 */
#include "platform/midi/wav_file.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace midi {
namespace {

void put16(unsigned char*& out, std::uint16_t value) {
  *out++ = static_cast<unsigned char>(value & 0xFF);
  *out++ = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char*& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The array type admits only four-character literals; their terminating null is not written.
void put_tag(unsigned char*& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i)
    *out++ = static_cast<unsigned char>(tag[i]);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

com::HRESULT make_wav_header(std::uint64_t frames, std::uint32_t sample_rate,
                             std::uint16_t channels, std::array<unsigned char, 44>* header) {
  if (channels != 1 && channels != 2) return com::E_INVALIDARG;
  constexpr std::uint64_t kHeaderAfterSize = 36;  // RIFF size counts from the WAVE tag
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max() - kHeaderAfterSize;
  // Dividing the limit avoids an overflow that multiplying frames could cause. For stereo,
  // 4294967259 / 4 allows up to 1073741814 frames.
  if (frames > kLargest / (2u * channels)) return com::E_INVALIDARG;
  const std::uint64_t data_bytes = frames * 2u * channels;
  unsigned char* out = header->data();
  put_tag(out, "RIFF");
  put32(out, static_cast<std::uint32_t>(data_bytes + kHeaderAfterSize));
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // integer PCM
  put16(out, channels);
  put32(out, sample_rate);
  // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400.
  put32(out, sample_rate * channels * 2u);
  put16(out, static_cast<std::uint16_t>(channels * 2));
  put16(out, 16);
  put_tag(out, "data");
  put32(out, static_cast<std::uint32_t>(data_bytes));
  return com::S_OK;
}

void wav_sample_bytes(std::span<const std::int16_t> samples, unsigned char* out) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The cast to unsigned keeps the bit pattern, so -2 becomes 0xFFFE and is stored as FE FF.
    const auto value = static_cast<std::uint16_t>(samples[i]);
    out[2 * i] = static_cast<unsigned char>(value & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
  }
}

com::HRESULT write_wav_file(const std::filesystem::path& path,
                            std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                            std::uint16_t channels) {
  // Must come before the remainder below, which would divide by zero for 0 channels.
  if (channels != 1 && channels != 2) return com::E_INVALIDARG;
  if (samples.size() % channels != 0) return com::E_INVALIDARG;
  std::array<unsigned char, 44> header;
  if (const com::HRESULT hr =
          make_wav_header(samples.size() / channels, sample_rate, channels, &header);
      com::failed(hr)) {
    return hr;
  }
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(samples.size() * 2);
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  wav_sample_bytes(samples, bytes.data());
  // Opened only now, so that a failure above leaves an existing file as it was.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return com::hresult_from_errno(errno ? errno : EIO);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
      std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return com::hresult_from_errno(errno ? errno : EIO);
  }
  // Closing flushes buffered data and can fail, so its result counts too. Releasing first keeps
  // FileCloser from closing the file a second time.
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) return com::hresult_from_errno(errno ? errno : EIO);
  return com::S_OK;
}

}  // namespace midi
