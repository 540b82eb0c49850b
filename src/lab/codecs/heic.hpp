#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libheif with x265 as the HEVC encoder and libde265 as the decoder, as
// heif-enc writes it: quality 0..100 as heif-enc -q (x265's CRF from it, by
// libheif's mapping), `chroma` 420 unless given (-p chroma=...), x265's
// `preset` (-p preset=..., slow unless given), and an nclx colour box of
// BT.601 full range with primaries and transfer unspecified (heif-enc's
// defaults). `lossless=1` is heif-enc's recipe for a lossless file, -L,
// -p chroma=444 and --matrix_coefficients=0 (RGB coded as it is, G B R in
// the planes), with that identity matrix on the picture given to libheif as
// well: without it libheif 1.15 rounds on the way to the planes, and
// heif-enc -L's file is not lossless. One thread.
extern const Codec heic;

// libheif's version with its HEVC encoder's and decoder's names:
// "1.15.1 (x265 HEVC encoder (3.5+1-f0c1022b6); libde265 HEVC decoder, version 1.0.11)".
[[nodiscard]] std::string heic_library_version();

} // namespace tarvelon::lab::codecs
