/*
 * Draws a text as a square PNG in three steps: libqrencode turns it into a grid of modules, libgd
 * paints each dark one as a filled square, and the encoded bytes are copied into a string. The
 * deleters free both C objects on every exit, including the throws.
 */
#include "app/com/qrcode/qrcode.h"

#include <gd.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qrcode {
namespace {

constexpr int kQuietZone = 4;  // modules of white around the symbol

struct CodeDeleter {
    void operator()(QRcode* c) const { QRcode_free(c); }
};
struct ImageDeleter {
    void operator()(gdImage* im) const { gdImageDestroy(im); }
};

}  // namespace

std::string Png(std::string_view text, int size) {
    std::string input(text);  // libqrencode reads a NUL-terminated text
    if (input.find('\0') != std::string::npos) throw std::runtime_error("qrcode: text holds a NUL byte");
    errno = 0;
    std::unique_ptr<QRcode, CodeDeleter> code(QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M));
    if (!code) throw std::runtime_error(std::string("qrcode: cannot encode: ") + std::strerror(errno));
    const int modules = code->width;
    // Whole pixels per module, rounded down; the remainder widens the margin. At size 300 a
    // 21-module symbol gives 300 / 29 = 10 and an offset of (300 - 210) / 2 = 45.
    const int scale = size / (modules + 2 * kQuietZone);
    if (scale < 1) throw std::runtime_error("qrcode: text too long for the image size");
    const int offset = (size - modules * scale) / 2;

    std::unique_ptr<gdImage, ImageDeleter> im(gdImageCreate(size, size));
    if (!im) throw std::runtime_error("qrcode: cannot create the image");
    const int white = gdImageColorAllocate(im.get(), 255, 255, 255);  // the first colour is the background
    const int black = gdImageColorAllocate(im.get(), 0, 0, 0);
    gdImageFilledRectangle(im.get(), 0, 0, size - 1, size - 1, white);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of a module's byte is its colour, 1 for black; the other bits are
            // flags.
            if ((code->data[y * modules + x] & 1) == 0) continue;
            int px = offset + x * scale, py = offset + y * scale;
            gdImageFilledRectangle(im.get(), px, py, px + scale - 1, py + scale - 1, black);
        }
    }
    int length = 0;
    void* png = gdImagePngPtr(im.get(), &length);
    if (!png) throw std::runtime_error("qrcode: cannot write the PNG");
    std::string out(static_cast<const char*>(png), static_cast<size_t>(length > 0 ? length : 0));
    // The buffer belongs to gd, so it is released with gdFree once copied.
    gdFree(png);
    if (out.empty()) throw std::runtime_error("qrcode: cannot write the PNG");
    return out;
}

}  // namespace qrcode
