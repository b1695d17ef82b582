// The layer redraw at 1920x1080: RedrawLayersRect of the whole display with 10 and with 100
// overlapping 1280x720 layers that carry alpha channels, beside pixman compositing the same stack
// (the background copied, then every layer OVER the destination through its 8-bit alpha), and one
// redraw pass beside a memcpy of the frame. A table of ratios follows the runs.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_display.h"
#include "bench_times.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/layer_records.h"
#include "display/layer_redraw.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "libs/display/display_lib.h"
#include "libs/event/event_lib.h"
#include "libs/graphics/graphics.h"
#include "libs/layers/layers_lib.h"
#include "libs/system/system.h"
#include "platform/host/event_loop.h"
#include "runtime/library.h"
#include "runtime/runtime.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

constexpr int kW = 1920, kH = 1080, kLayerW = 1280, kLayerH = 720;

// A layer's pixels and alpha: the same for the engine and for pixman.
struct LayerPixels {
    // Top-left corner on the display. MakeLayers keeps it within 0..640 and 0..360, so every layer
    // lies wholly on the 1920x1080 display.
    int32_t x, y;
    // Row-major, kLayerW entries per row with no padding, so row y starts at y * kLayerW; the
    // alpha vector has the same layout with one byte per pixel.
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> alpha;
};

// A fixed seed makes every call with the same count return the same stack, which lets the engine
// and pixman runs compare like for like; a count of 0 gives an empty stack and measures the
// background alone.
std::vector<LayerPixels> MakeLayers(int count) {
    std::vector<LayerPixels> layers(count);
    uint32_t seed = 7;
    // Linear congruential step that wraps modulo 2^32 through uint32_t overflow.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < count; i++) {
        LayerPixels& l = layers[i];
        // Positions step by 61 and 37 modulo the free room, e.g. i = 11 gives x = 671 % 641 = 30
        // and y = 407 % 361 = 46, so layers overlap but are offset from each other.
        l.x = (i * 61) % (kW - kLayerW + 1);
        l.y = (i * 37) % (kH - kLayerH + 1);
        l.rgb.resize(size_t(kLayerW) * kLayerH);
        l.alpha.resize(size_t(kLayerW) * kLayerH);
        // Shifting right by 8 leaves the top byte zero.
        const uint32_t colour = next() >> 8;
        for (int y = 0; y < kLayerH; y++)
            for (int x = 0; x < kLayerW; x++) {
                const size_t p = size_t(y) * kLayerW + x;
                l.rgb[p] = colour ^ (uint32_t(x * 3 + y) & 0xFF);
                // The band changes every 64 columns and every 16 rows, and adding i shifts the
                // pattern per layer; e.g. x = 130, y = 20, i = 1 gives (2 + 1 + 1) % 3 = 1, an
                // opaque pixel.
                const int band = (x / 64 + y / 16 + i) % 3;  // transparent, opaque and partial runs
                // Only partial pixels draw another random byte, so they also advance the seed used
                // for later layers' colours.
                l.alpha[p] = uint8_t(band == 0 ? 0 : band == 1 ? 255 : (next() >> 24));
            }
    }
    return layers;
}

const qzLibraryDescriptor* const kLibraries[] = {&qzGraphicsLibrary, &qzEventLibrary,   &qzSystemLibrary,
                                                 &qzLayersLibrary,   &qzDisplayLibrary, nullptr};

// The player with a headless 1920x1080 display that has layers on, and the stack made into layers.
struct Scene {
    VmState* L = nullptr;
    qzDisplay* display = nullptr;
    // Stays false unless every setup step succeeded; the benchmark checks it before timing
    // anything.
    bool ready = false;

    explicit Scene(const std::vector<LayerPixels>& layers) {
        const bool platform = bench::StartHeadless();
        L = VmOpen();
        OpenLibraries(L, kLibraries);
        ready = platform && bench::OpenDisplay(L, kW, kH, 0x203040, true);
        display = CurrentDisplay();
        // The redraw benchmark draws into secondBuffer, so a display without one counts as not
        // ready.
        ready = ready && display && display->secondBuffer;
        // The loop stops at the first layer that fails, and layer ids are i + 1 in stack order.
        for (size_t i = 0; ready && i < layers.size(); i++) {
            const LayerPixels& l = layers[i];
            qzBitMap* bitmap = CreateBitMap(kLayerW, kLayerH, 0, nullptr);
            qzBitMap* alpha = CreateAlphaBitMap(kLayerW, kLayerH, 1, nullptr, 0);
            {
                // The inner block ends both locks before AddLayerForObject is handed the bitmaps.
                BitMapLock colour(bitmap, 0), plane(alpha, 0);
                for (int y = 0; y < kLayerH; y++) {
                    // rowLength counts pixels, so colour rows are rowLength * 4 bytes apart while
                    // the alpha plane's rows are rowLength bytes apart; the source rows are packed
                    // at kLayerW.
                    std::memcpy(static_cast<uint8_t*>(colour.info.pixels) + size_t(y) * colour.info.rowLength * 4,
                                &l.rgb[size_t(y) * kLayerW], size_t(kLayerW) * 4);
                    std::memcpy(static_cast<uint8_t*>(plane.info.pixels) + size_t(y) * plane.info.rowLength,
                                &l.alpha[size_t(y) * kLayerW], kLayerW);
                }
            }
            // The out pointer is null because the layer handle is not needed after it is added.
            ready = AddLayerForObject(L,
                                      {.type = QZ_LAYER_BRUSH,
                                       .id = {int32_t(i + 1), nullptr},
                                       .x = l.x,
                                       .y = l.y,
                                       .width = kLayerW,
                                       .height = kLayerH,
                                       .bitmap = bitmap,
                                       .alpha = alpha},
                                      nullptr) == 0;
        }
    }
    ~Scene() {
        CloseLibraries(L, kLibraries);
        VmClose(L);
    }
};

void BM_Redraw_Ours(benchmark::State& state) {
    const auto layers = MakeLayers(int(state.range(0)));
    Scene scene(layers);
    if (!scene.ready) {
        state.SkipWithError("the display does not open");
        return;
    }
    qzBitMap* target = scene.display->secondBuffer;
    for (auto _ : state) {
        // Each pass redraws the whole display from bgpic into secondBuffer with
        // QZ_REDRAW_NOSPRITES, over the stack built before the loop.
        RedrawLayersRect(scene.L, scene.display, scene.display->bgpic, target, 0, 0, kW, kH, QZ_REDRAW_NOSPRITES);
        benchmark::ClobberMemory();
    }
}

void BM_Redraw_Pixman(benchmark::State& state) {
    auto layers = MakeLayers(int(state.range(0)));
    // The background colour matches the one passed to OpenDisplay in Scene, so both sides start
    // from the same frame.
    std::vector<uint32_t> background(size_t(kW) * kH, 0x203040), frame(background.size());
    // The image wraps frame's memory with a stride of kW * 4 bytes, so frame must outlive dst,
    // which is unreferenced at the end.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.data(), kW * 4);
    std::vector<pixman_image_t*> sources, masks;
    for (LayerPixels& l : layers) {
        sources.push_back(pixman_image_create_bits(PIXMAN_x8r8g8b8, kLayerW, kLayerH, l.rgb.data(), kLayerW * 4));
        // The x8r8g8b8 sources ignore their top byte; the a8 masks alone carry the alpha, with a
        // stride of kLayerW bytes.
        masks.push_back(pixman_image_create_bits(PIXMAN_a8, kLayerW, kLayerH,
                                                 reinterpret_cast<uint32_t*>(l.alpha.data()), kLayerW));
    }
    for (auto _ : state) {
        // The background is copied in every pass so that each pass composites onto the same frame,
        // as the engine's redraw starts from bgpic.
        pixman_blt(background.data(), frame.data(), kW, kW, 32, 32, 0, 0, 0, 0, kW, kH);
        // Layers are composited in vector order, so a later layer lands over earlier ones.
        for (size_t i = 0; i < layers.size(); i++)
            pixman_image_composite32(PIXMAN_OP_OVER, sources[i], masks[i], dst, 0, 0, 0, 0, layers[i].x, layers[i].y,
                                     kLayerW, kLayerH);
        benchmark::ClobberMemory();
    }
    for (size_t i = 0; i < layers.size(); i++) {
        pixman_image_unref(sources[i]);
        pixman_image_unref(masks[i]);
    }
    pixman_image_unref(dst);
}

void BM_Frame_Memcpy(benchmark::State& state) {
    // Each copy moves 1920 * 1080 * 4 = 8,294,400 bytes, one full 32-bit frame.
    std::vector<uint32_t> a(size_t(kW) * kH, 0x203040), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Each Arg becomes a "/count" suffix on the run name, which main uses to look up the times.
BENCHMARK(BM_Redraw_Ours)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Redraw_Pixman)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double memcpyMs = reporter.times["BM_Frame_Memcpy"];
    std::printf("\n%-8s %10s %10s %10s %10s\n", "layers", "ours ms", "pixman ms", "ours/pix", "ours/memcpy");
    // These counts must match the Arg values registered above, or the lookups find no run.
    for (int count : {0, 10, 100}) {
        const double ours = reporter.times["BM_Redraw_Ours/" + std::to_string(count)];
        const double pixman = reporter.times["BM_Redraw_Pixman/" + std::to_string(count)];
        // A ratio prints as 0 when its divisor is not positive.
        std::printf("%-8d %10.3f %10.3f %10.2f %10.2f\n", count, ours, pixman, pixman > 0 ? ours / pixman : 0.0,
                    memcpyMs > 0 ? ours / memcpyMs : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
