/*
 * Decodes a PNG held in memory into 8-bit RGBA pixels with libspng. A context owned by a
 * unique_ptr, so it is freed on every return path, is given size limits and pointed at the buffer.
 * The header supplies width and height, the library computes the output size, and the pixels are
 * decoded straight into the image's vector. Any library failure becomes a "Png" error carrying
 * spng's own message.
 */
#include "png.hpp"

#include <spng.h>

#include <memory>
#include <string>

namespace tolvane {

namespace {

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Error png_error(int err) {
    return Error{"Png", spng_strerror(err)};
}

}  // namespace

Result<shell::RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx) return Error{"Png", "out of memory"};
    // Embedded pictures are small; a corrupt header must not make us
    // allocate gigabytes.
    spng_set_image_limits(ctx.get(), 4096, 4096);
    // Checksum mismatches in critical and ancillary chunks are both treated as errors, so damaged
    // data fails instead of half-decoding.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (int err = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return png_error(err);

    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return png_error(err);
    std::size_t size = 0;
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return png_error(err);

    shell::RgbaImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.pixels.resize(size);
    // SPNG_DECODE_TRNS applies a tRNS chunk's transparency to the alpha channel; without it such
    // images would decode fully opaque.
    if (int err = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        return png_error(err);
    }
    return image;
}

}  // namespace tolvane
