#pragma once
// Writes 16-bit PCM as a RIFF WAVE file, the format the rendered ringtones are saved in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/com/hresult.h"

namespace midi {

// The 44 bytes before the samples of a 16-bit PCM WAVE file of frames frames. E_INVALIDARG for a
// channel count other than 1 or 2, or more data than a WAVE file holds (4 GiB).
com::HRESULT make_wav_header(std::uint64_t frames, std::uint32_t sample_rate,
                             std::uint16_t channels, std::array<unsigned char, 44>* header);

// Samples as the file holds them, little-endian whatever the machine: 2 bytes each into out.
void wav_sample_bytes(std::span<const std::int16_t> samples, unsigned char* out);

// Writes samples (interleaved when channels is 2) to path, replacing the file. E_INVALIDARG for
// a channel count other than 1 or 2, a sample count that is not a whole number of frames, or
// more data than a WAVE file holds (4 GiB); a system error number as a status code when the file
// cannot be written.
com::HRESULT write_wav_file(const std::filesystem::path& path,
                            std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                            std::uint16_t channels = 2);

}  // namespace midi
