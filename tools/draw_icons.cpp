// Draws the application icon (a violet rounded square with a white "T") at
// every size the program and the desktop use, as 8-bit RGBA PNGs. Run by
// hand when the artwork changes; the PNGs in icons/ are its output.
//   tolvane_draw_icons OUTDIR
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Coverage of the artwork at a point of the unit square, 0..1 per layer.
float rounded_square(float x, float y) {
    const float r = 0.22f, m = 0.04f;
    float cx = std::fmin(std::fmax(x, m + r), 1 - m - r);
    float cy = std::fmin(std::fmax(y, m + r), 1 - m - r);
    return std::hypot(x - cx, y - cy) <= r ? 1.f : 0.f;
}
float letter_t(float x, float y) {
    bool bar = x >= 0.26f && x <= 0.74f && y >= 0.24f && y <= 0.37f;
    bool stem = x >= 0.435f && x <= 0.565f && y >= 0.24f && y <= 0.78f;
    return (bar || stem) ? 1.f : 0.f;
}

std::vector<unsigned char> draw(int size) {
    std::vector<unsigned char> px(static_cast<size_t>(size) * size * 4);
    const int ss = 8;  // supersampling per axis
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float bg = 0, fg = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    float u = (x + (sx + 0.5f) / ss) / size, v = (y + (sy + 0.5f) / ss) / size;
                    float b = rounded_square(u, v);
                    bg += b;
                    fg += b * letter_t(u, v);
                }
            bg /= ss * ss;
            fg /= ss * ss;
            float a = bg;
            float w = a > 0 ? fg / a : 0;  // white share of the covered part
            unsigned char* p = &px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = static_cast<unsigned char>(std::lround(0x6d + (255 - 0x6d) * w));
            p[1] = static_cast<unsigned char>(std::lround(0x4a + (255 - 0x4a) * w));
            p[2] = static_cast<unsigned char>(std::lround(0xff + (255 - 0xff) * w));
            p[3] = static_cast<unsigned char>(std::lround(255 * a));
        }
    return px;
}

bool write_png(const std::string& path, int size, const std::vector<unsigned char>& px) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(size);
    ihdr.height = static_cast<uint32_t>(size);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    int err = spng_encode_image(ctx, px.data(), px.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t len = 0;
    void* buf = err ? nullptr : spng_get_png_buffer(ctx, &len, &err);
    spng_ctx_free(ctx);
    if (!buf) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(buf, 1, len, f) == len;
    if (f) std::fclose(f);
    free(buf);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvane_draw_icons OUTDIR\n");
        return 2;
    }
    std::string out = argv[1];
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        std::string name = out + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
        if (!write_png(name, size, draw(size))) return 1;
    }
    return write_png(out + "/128x128@2x.png", 256, draw(256)) ? 0 : 1;
}
