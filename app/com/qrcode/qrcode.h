// QR codes as PNG images (libqrencode for the symbol, libgd for the picture).
#pragma once

#include <string>
#include <string_view>

namespace qrcode {

// A PNG of `size` × `size` pixels showing `text` as a QR code with medium error correction:
// black modules of equal width on white, centred, with at least the standard quiet zone.
// Throws std::runtime_error when the text does not fit or the image cannot be made.
std::string Png(std::string_view text, int size);

}  // namespace qrcode
