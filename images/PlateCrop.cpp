/*
 * Turns a JPEG snapshot and a rectangle in thousandths into a small JPEG of that rectangle.
 * CropPlateJpeg runs the whole path: DecodePlateRegion reads the header, converts and checks the
 * rectangle and copies the pixels, then EncodePlateJpeg compresses them. The decoder state lives
 * in DecodePlateRegion, outside the functions that call setjmp, so it is destroyed normally after
 * a libjpeg error. No state is kept between calls.
 */
#include "images/PlateCrop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <turbojpeg.h>

// libjpeg reports fatal errors through error_exit, which must not return: it longjmps back
// to the setjmp of the function that called into the library. Functions holding a setjmp
// keep only trivially destructible locals; buffers live in the caller.

namespace {

// The libjpeg part must stay the first member: OnJpegError gets a pointer to it and casts it back
// to the whole struct to find the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The value 1 makes the matching setjmp return non-zero, which sends the caller into its failure
// branch.
[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings of a damaged snapshot are no reason to refuse it; they are not printed either.
void OnJpegMessage(j_common_ptr) {}

struct Decoder {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created = false;

    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        // The error manager must be in place before jpeg_create_decompress, which already reports
        // its own failures through it.
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = OnJpegError;
        err.pub.output_message = OnJpegMessage;
    }
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

bool ReadHeader(Decoder& d, const uint8_t* data, size_t size) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    // Tells the destructor that there is a libjpeg object to destroy.
    d.created = true;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Grey pictures stay at one component and colour ones become RGB with three; DecodePlateRegion
    // sizes its buffer from this choice.
    switch (d.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: d.cinfo.out_color_space = JCS_RGB; break;
        default: return false;  // CMYK and YCCK: not produced by the cameras
    }
    return true;
}

// Image rows [y0, y1) and columns [x0, x1) (inside the picture, non-empty) go to
// out + destY * stride + destX * comps onwards.
struct Region {
    JDIMENSION x0, x1, y0, y1;
    size_t destX, destY, stride;
};

bool DecodeRows(Decoder& d, PlateDecodeMode mode, const Region& r, uint8_t* out) {
    // The jump target set in ReadHeader died when that function returned, so it has to be set
    // again before any further libjpeg call.
    if (setjmp(d.err.jump)) return false;
    j_decompress_ptr c = &d.cinfo;
    jpeg_start_decompress(c);
    // Taken before cropping, because jpeg_crop_scanline changes output_width.
    const JDIMENSION width = c->output_width;
    const JDIMENSION height = c->output_height;
    const size_t comps = static_cast<size_t>(c->output_components);
    JDIMENSION xoff = 0;
    if (mode == PlateDecodeMode::partial) {
        // The comparison keeps the unsigned subtraction from wrapping near the left edge. For
        // columns 100 to 200 the margin gives 84 to 216, a width of 132; with blocks 16 pixels
        // wide, xoff then moves to 80 and the width grows to 136.
        JDIMENSION mx0 = r.x0 > kPlateCropMarginPx ? r.x0 - kPlateCropMarginPx : 0;
        JDIMENSION mx1 = std::min<JDIMENSION>(width, r.x1 + kPlateCropMarginPx);
        JDIMENSION cropWidth = mx1 - mx0;
        xoff = mx0;
        // Widens to whole blocks: xoff moves left, cropWidth grows.
        if (cropWidth < width) jpeg_crop_scanline(c, &xoff, &cropWidth);
        JDIMENSION my0 = r.y0 > kPlateCropMarginPx ? r.y0 - kPlateCropMarginPx : 0;
        // Skipped rows count in output_scanline, so the loop below still works with row numbers of
        // the whole picture.
        if (my0 > 0 && jpeg_skip_scanlines(c, my0) != my0) return false;
    }
    // Allocated after cropping, so it has the cropped width. It belongs to libjpeg's image pool,
    // so an error jump does not leak it.
    JSAMPARRAY row = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                             c->output_width * c->output_components, 1);
    const JDIMENSION lastRow = mode == PlateDecodeMode::partial ? r.y1 : height;
    while (c->output_scanline < lastRow) {
        // Read before the call, since jpeg_read_scanlines advances the counter.
        JDIMENSION y = c->output_scanline;
        if (jpeg_read_scanlines(c, row, 1) != 1) return false;
        if (y < r.y0 || y >= r.y1) continue;
        // The row buffer starts at picture column xoff, not 0: with x0 at 100 and xoff at 80, the
        // copy begins 20 pixels in.
        std::memcpy(out + (r.destY + (y - r.y0)) * r.stride + r.destX * comps, row[0] + (r.x0 - xoff) * comps,
                    (r.x1 - r.x0) * comps);
    }
    // jpeg_finish_decompress treats unread rows as an error, so a partial decode, which stops
    // after the last plate row, has to abort instead.
    if (mode == PlateDecodeMode::full)
        jpeg_finish_decompress(c);
    else
        jpeg_abort_decompress(c);
    return true;
}

// Rounds towards zero: 333 thousandths of 1920 is 639.36 and gives 639, while -1 gives -1.92 and
// so -1. The clamp is needed because converting a double outside the int32_t range is undefined.
int32_t ToPixel(int32_t thousandths, uint32_t size) {
    double v = std::trunc((thousandths / 1000.0) * size);
    // Only reachable with absurd values, which the size check refuses anyway.
    v = std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    return static_cast<int32_t>(v);
}

}  // namespace

PLATEPIXELS PlateRectToPixels(const PLATERECT& rect, uint32_t width, uint32_t height) {
    PLATEPIXELS px;
    px.leftPx = ToPixel(rect.left, width);
    px.rightPx = ToPixel(rect.right, width);
    px.topPx = ToPixel(rect.top, height);
    px.bottomPx = ToPixel(rect.bottom, height);
    return px;
}

PlateCropStatus DecodePlateRegion(const uint8_t* data, size_t size, const PLATERECT& rect,
                                  PlateDecodeMode mode, PLATEIMAGE& out, PLATEPIXELS& px) {
    out = PLATEIMAGE{};
    px = PLATEPIXELS{};
    // jpeg_mem_src takes the length as unsigned long, so a larger size would be cut short.
    if (!data || size == 0 || size > ULONG_MAX) return PlateCropStatus::loadFail;
    if (mode != PlateDecodeMode::partial && mode != PlateDecodeMode::full) return PlateCropStatus::loadFail;
    Decoder d;
    if (!ReadHeader(d, data, size)) return PlateCropStatus::loadFail;
    const uint32_t width = d.cinfo.image_width;
    const uint32_t height = d.cinfo.image_height;
    if (width == 0 || height == 0 || static_cast<uint64_t>(width) * height > kMaxSnapshotPixels)
        return PlateCropStatus::loadFail;

    px = PlateRectToPixels(rect, width, height);
    // Computed in 64 bits because the two positions may lie at opposite ends of the int32_t range.
    // An absent rectangle, -1 on all sides, gives equal positions and is refused below as empty.
    const int64_t cropW = static_cast<int64_t>(px.rightPx) - px.leftPx;
    const int64_t cropH = static_cast<int64_t>(px.bottomPx) - px.topPx;
    // A plate never spans more than the snapshot: a larger rectangle comes from a broken
    // or hostile server and would only make us allocate for nothing.
    if (cropW <= 0 || cropH <= 0 || cropW > width || cropH > height) return PlateCropStatus::createFail;

    const size_t comps = d.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    out.width = static_cast<int32_t>(cropW);
    out.height = static_cast<int32_t>(cropH);
    out.components = static_cast<int32_t>(comps);
    out.pixels.assign(static_cast<size_t>(cropW) * static_cast<size_t>(cropH) * comps, 0);

    // The part of the rectangle inside the picture; the rest stays black.
    const int64_t ix0 = std::max<int64_t>(px.leftPx, 0);
    const int64_t iy0 = std::max<int64_t>(px.topPx, 0);
    const int64_t ix1 = std::min<int64_t>(px.rightPx, width);
    const int64_t iy1 = std::min<int64_t>(px.bottomPx, height);
    // A rectangle wholly outside the picture, such as 1100 to 1200 thousandths, counts as ok and
    // yields an all-black plate.
    if (ix0 >= ix1 || iy0 >= iy1) return PlateCropStatus::ok;

    Region r;
    r.x0 = static_cast<JDIMENSION>(ix0);
    r.x1 = static_cast<JDIMENSION>(ix1);
    r.y0 = static_cast<JDIMENSION>(iy0);
    r.y1 = static_cast<JDIMENSION>(iy1);
    // Shifts the copy by the part that lies outside. With leftPx at -20 and rightPx at 80 the
    // plate is 100 wide, picture columns 0 to 79 land at 20 to 99, and the first 20 stay black.
    r.destX = static_cast<size_t>(ix0 - px.leftPx);
    r.destY = static_cast<size_t>(iy0 - px.topPx);
    r.stride = static_cast<size_t>(cropW) * comps;
    if (!DecodeRows(d, mode, r, out.pixels.data())) {
        // Drops the rows copied before the error, so a failure never returns half a plate.
        out = PLATEIMAGE{};
        return PlateCropStatus::loadFail;
    }
    return PlateCropStatus::ok;
}

bool EncodePlateJpeg(const PLATEIMAGE& image, std::vector<uint8_t>& jpeg) {
    jpeg.clear();
    const bool grey = image.components == 1;
    // The compressor trusts the given dimensions and reads that many bytes, so the buffer has to
    // match them exactly.
    if (image.width <= 0 || image.height <= 0 || (!grey && image.components != 3) ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.components)
        return false;
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    // A null buffer makes tjCompress2 allocate one itself, which then has to be released with
    // tjFree.
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    int rc = tjCompress2(tj, image.pixels.data(), image.width, 0, image.height, grey ? TJPF_GRAY : TJPF_RGB,
                         &buf, &len, grey ? TJSAMP_GRAY : TJSAMP_420, kPlateJpegQuality, 0);
    bool ok = rc == 0 && buf && len > 0;
    if (ok) {
        // Caught here so that the buffer and the compressor are still released below.
        try {
            jpeg.assign(buf, buf + len);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    tjFree(buf);
    tjDestroy(tj);
    return ok;
}

PLATECROPRESULT CropPlateJpeg(const uint8_t* data, size_t size, const PLATERECT& rect, PlateDecodeMode mode) {
    PLATECROPRESULT result;
    PLATEIMAGE image;
    try {
        // The pixel positions go straight into the result, so a caller still sees them when the
        // rectangle is refused.
        result.status = DecodePlateRegion(data, size, rect, mode, image, result.px);
    } catch (const std::bad_alloc&) {
        result.status = PlateCropStatus::createFail;
    }
    if (result.status != PlateCropStatus::ok) return result;
    if (!EncodePlateJpeg(image, result.jpeg)) result.status = PlateCropStatus::encodeFail;
    return result;
}
