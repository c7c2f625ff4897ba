// Draws the badge: a red dot in a white ring on a transparent 64x64 square,
// with hard edges, written as an 8-bit RGBA PNG (one IDAT, no ancillary
// chunks). Usage: tolvane_gen_badge OUT.png
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSize = 64;

struct Rgba {
    std::uint8_t r, g, b, a;
};

Rgba pixel(int x, int y) {
    const int dx = x - 32;
    const int dy = y - 32;
    const int d = dx * dx + dy * dy;
    const int ax = dx < 0 ? -dx : dx;
    const int ay = dy < 0 ? -dy : dy;
    if (d <= 552) return {229, 57, 53, 255};  // radius 23.5, #E53935
    if (d <= 812) {                           // radius 28.5
        // Eight ring pixels near the diagonals are left clear: part of the
        // drawn shape, not an artefact of the circle test.
        if ((ax == 18 && ay == 22) || (ax == 22 && ay == 18)) return {0, 0, 0, 0};
        return {255, 255, 255, 255};
    }
    return {0, 0, 0, 0};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvane_gen_badge OUT.png\n");
        return 2;
    }
    std::vector<std::uint8_t> image;
    image.reserve(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Rgba p = pixel(x, y);
            image.insert(image.end(), {p.r, p.g, p.b, p.a});
        }
    }

    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 9);
    spng_ihdr ihdr{};
    ihdr.width = kSize;
    ihdr.height = kSize;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int err = spng_set_ihdr(ctx, &ihdr);
    if (err == 0) {
        err = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    std::size_t size = 0;
    void* png = err == 0 ? spng_get_png_buffer(ctx, &size, &err) : nullptr;
    spng_ctx_free(ctx);
    if (png == nullptr) {
        std::fprintf(stderr, "tolvane_gen_badge: %s\n", spng_strerror(err));
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    const bool ok = out != nullptr && std::fwrite(png, 1, size, out) == size;
    if (out != nullptr && std::fclose(out) != 0) return 1;
    std::free(png);
    return ok ? 0 : 1;
}
