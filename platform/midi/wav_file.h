#pragma once
// Writes 16-bit PCM as a RIFF WAVE file, the format the rendered ringtones are saved in.

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/com/hresult.h"

namespace midi {

// Writes samples (interleaved when channels is 2) to path, replacing the file. E_INVALIDARG for
// a channel count other than 1 or 2, a sample count that is not a whole number of frames, or
// more data than a WAVE file holds (4 GiB); a system error number as a status code when the file
// cannot be written.
com::HRESULT write_wav_file(const std::filesystem::path& path,
                            std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                            std::uint16_t channels = 2);

}  // namespace midi
