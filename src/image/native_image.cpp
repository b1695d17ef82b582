/*
 * Decodes images for the engine through the system codecs, and encodes engine pixels with them.
 * MacLoadImage first lets LoadCmykPicture look for a JPEG signature and hand CMYK or YCCK pictures
 * to the engine's JPEG reader. Every other picture goes to the system decoder, and so does any
 * source whose first two bytes cannot be read. Decoded alpha is either moved into a separate
 * engine alpha channel by SplitAlpha or left in the pixels' top bytes. MacSaveImage maps a type
 * identifier to a system encoder and sends the encoded bytes to a file or to the caller's buffer.
 */
#include "image/native_image.h"

#include <cstring>

#include "base/charset.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "image/image_out_file.h"
#include "image/jpeg_codec.h"
#include "platform/os_alloc.h"
#include "platform/sys_image.h"
#include "platform/vfs.h"

namespace {

// Moves the alpha bytes of the pixels into a new alpha channel and clears them in the pixels.
int SplitAlpha(uint32_t* pixels, int width, int height, qzBitMap** outAlpha) {
    // Alpha rows are stepped by lock.rowLength, while the decoded pixels are taken as exactly
    // width words per row.
    qzBitMap* alpha = CreateAlphaBitMap(width, height, 0, nullptr, 0);
    if (!alpha) return ERR_ALLOCALPHA;
    qzLockInfo lock;
    // When the lock fails, the new channel is deleted so the caller has nothing to free, and the
    // pixels keep their alpha bytes.
    if (!LockBitMapPixels(alpha, 0, &lock)) {
        DeleteAlphaBitMap(alpha);
        return ERR_ALLOCALPHA;
    }
    uint8_t* rows = static_cast<uint8_t*>(lock.pixels);
    for (int y = 0; y < height; ++y) {
        uint8_t* out = rows + static_cast<size_t>(y) * lock.rowLength;
        uint32_t* in = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // For example, pixel 0x80FF0000 gives alpha byte 0x80 and becomes 0x00FF0000.
            out[x] = static_cast<uint8_t>(in[x] >> 24);
            in[x] &= 0x00FFFFFF;
        }
    }
    UnlockBitMapPixels(&lock);
    *outAlpha = alpha;
    return 0;
}

// JPEG pictures of CMYK or YCCK samples: the system decoder gives their planes as colours and
// alpha without converting them, so the engine's JPEG reader decodes them (no alpha, the CMYK
// conversion of the inbuilt loader). 0 with *outCmyk 0 for every other picture.
int LoadCmykPicture(qzVfsFile* file, const void* data, size_t dataSize, int infoOnly, int* outCmyk, qzSysImage* image) {
    *outCmyk = 0;
    *image = {};
    // Zeroed so that data shorter than two bytes fails the signature test below and goes to the
    // system decoder.
    uint8_t start[2] = {};
    if (file) {
        // The file is rewound after the peek so that the JPEG reader starts at the first byte. A
        // failed seek or a short read skips the CMYK path and returns 0.
        if (VfsSeek(file, 0, QZ_VFS_SEEK_BEGINNING) < 0 || VfsRead(file, start, 2) != 2 ||
            VfsSeek(file, 0, QZ_VFS_SEEK_BEGINNING) < 0)
            return 0;
    } else if (data && dataSize >= 2) {
        std::memcpy(start, data, 2);
    }
    // FF D8 is the JPEG start-of-image marker; anything else is left to the system decoder.
    if (start[0] != 0xFF || start[1] != 0xD8) return 0;
    const int rc = LoadCmykJPEG(file ? static_cast<const void*>(file) : data, file ? 0 : dataSize, infoOnly, outCmyk,
                                &image->width, &image->height, infoOnly ? nullptr : &image->pixels);
    // A result that is not CMYK returns 0, even when the reader reported an error, so the caller
    // falls back to the system decoder.
    return *outCmyk ? rc : 0;
}

}  // namespace

int MacLoadImage(qzVfsFile* file, const char* name, const void* data, size_t dataSize, int infoOnly,
                 uint32_t** outPixels, int* outWidth, int* outHeight, int* outHasAlpha, qzBitMap** outAlpha,
                 int* outWord, int32_t* outTransparent) {
    if (outAlpha) *outAlpha = nullptr;
    // Left uninitialised here because LoadCmykPicture zeroes it before either decode path fills
    // it.
    qzSysImage image;
    int cmyk = 0;
    int rc = LoadCmykPicture(file, data, dataSize, infoOnly, &cmyk, &image);
    if (!cmyk) {
        rc = file   ? SysDecodeImageFile(file, name, infoOnly, &image)
             : data ? SysDecodeImageMemory(data, dataSize, infoOnly, &image)
                    : ERR_LOADPICTURE2;
    }
    if (rc) return rc;
    // In information mode there are no pixels to split. Without outAlpha, the alpha stays in the
    // pixels' top bytes.
    if (!infoOnly && image.hasAlpha && outAlpha) {
        rc = SplitAlpha(image.pixels, image.width, image.height, outAlpha);
        if (rc) {
            OsFree(image.pixels);
            return rc;
        }
    }
    // Pixels the caller did not ask for are freed, so the call keeps nothing.
    if (outPixels) {
        *outPixels = image.pixels;
    } else {
        OsFree(image.pixels);
    }
    if (outWidth) *outWidth = image.width;
    if (outHeight) *outHeight = image.height;
    if (outHasAlpha) *outHasAlpha = image.hasAlpha;
    if (outWord) *outWord = 0;
    if (outTransparent) *outTransparent = -1;
    return 0;
}

int MacDecodeImageFromMemory(const void* buffer, size_t length, uint32_t** outPixels, int* outWidth, int* outHeight,
                             int* outHasAlpha, qzBitMap** outAlpha, int* outWord, int32_t* outTransparent) {
    return MacLoadImage(nullptr, nullptr, buffer, length, 0, outPixels, outWidth, outHeight, outHasAlpha, outAlpha,
                        outWord, outTransparent);
}

void* MacReleaseNativeImage(void* image) { return image; }

int MacSaveImage(const char* path, const uint32_t* pixels, int width, int height, int bytesPerRow,
                 const char* typeIdentifier, int alpha, int quality, unsigned char** outData, size_t* outSize) {
    if (outData) *outData = nullptr;
    if (outSize) *outSize = 0;
    static const struct {
        const char* identifier;
        qzSysImageType type;
    } kTypes[] = {
        {"public.png", QZ_SYSIMAGE_PNG},
        {"public.jpeg", QZ_SYSIMAGE_JPEG},
        {"public.tiff", QZ_SYSIMAGE_TIFF},
        {"com.microsoft.bmp", QZ_SYSIMAGE_BMP},
    };
    // The type is matched without regard to case. A null identifier, or one that matches no entry,
    // gives ERR_WRITEJPEG.
    int type = -1;
    for (const auto& t : kTypes) {
        if (typeIdentifier && CompareNoCase(typeIdentifier, t.identifier) == 0) type = t.type;
    }
    if (type < 0) return ERR_WRITEJPEG;
    unsigned char* data = nullptr;
    size_t size = 0;
    int rc = SysEncodeImage(pixels, width, height, bytesPerRow, static_cast<qzSysImageType>(type), alpha, quality,
                            &data, &size);
    if (rc) return rc;
    if (!path) {
        // The encoded bytes go to the caller only when both outputs are given; otherwise they are
        // freed and the call still returns 0.
        if (outData && outSize) {
            *outData = data;
            *outSize = size;
        } else {
            OsFree(data);
        }
        return 0;
    }
    qzImageOutFile out;
    rc = OpenImageOutFile(path, &out);
    if (!rc) {
        // A short write aborts the output file, so any existing file at path stays as it was. A
        // full write commits it. The encoded data is freed either way.
        if (VfsWrite(out.file, data, size) != size) {
            rc = ERR_WRITE;
            AbortImageOutFile(&out);
        } else {
            rc = CommitImageOutFile(&out, path);
        }
    }
    OsFree(data);
    return rc;
}
