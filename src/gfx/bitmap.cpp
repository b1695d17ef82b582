/*
 * Creates, frees, locks and queries bitmaps whose pixels live in engine memory, in memory the
 * display adapter owns, or in the adapter's video memory. Each qzBitMap is a small engine record
 * whose storage field picks the path, and whose handle is a platform bitmap, a channel record for
 * alpha and mask bitmaps, or an adapter handle. Creation chooses the storage from the flags and
 * from whether the adapter owns bitmaps. Deletion, locking and most attribute queries branch on
 * that same storage, so these bitmaps must be freed, locked and queried through these functions
 * rather than through their handles. An optional display query can be installed to answer the
 * attributes this code does not answer from its own records.
 */
#include "gfx/bitmap.h"

#include <atomic>

#include "platform/os_alloc.h"

// Held atomically so that one thread can install the query while another reads it. While it is
// null, AskDisplay can answer only for engine colour bitmaps, through the platform.
static std::atomic<qzDisplayAttrQuery> gDisplayAttrQuery{nullptr};

void SetDisplayAttrQuery(qzDisplayAttrQuery query) { gDisplayAttrQuery.store(query); }
qzDisplayAttrQuery GetDisplayAttrQuery() { return gDisplayAttrQuery.load(); }

enum Storage {
    STORAGE_ENGINE = BITMAP_STORAGE_ENGINE,
    STORAGE_ADAPTER = BITMAP_STORAGE_ADAPTER,
    STORAGE_VIDEO = BITMAP_STORAGE_VIDEO
};

static Storage StorageOf(const qzBitMap* bitmap) { return static_cast<Storage>(bitmap->storage); }

// Sets only the kind and the size. The caller sets the handle and the storage; the platform paths
// leave the storage as this record starts out. If the caller then fails to get a handle, it frees
// this bare record.
static qzBitMap* NewRecord(int kind, int width, int height) {
    auto* bitmap = static_cast<qzBitMap*>(OsAlloc(sizeof(qzBitMap), 1));
    if (bitmap) {
        bitmap->kind = kind;
        bitmap->width = width;
        bitmap->height = height;
    }
    return bitmap;
}

// Returns null when there is no adapter or it has no AllocBitMap. A null tag list is replaced by
// one holding a single zero entry, so the adapter never receives a null list.
void* AdapterAllocBitMap(int kind, int width, int height, int clear, const qzAdapterTag* tags) {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    if (!adapter || !adapter->AllocBitMap) return nullptr;
    static const qzAdapterTag kNoTags[1] = {{0, 0}};
    return adapter->AllocBitMap(kind, width, height, clear, tags ? tags : kNoTags);
}

qzBitMap* CreateBitMap(int width, int height, uint32_t flags, const qzAdapterTag* tags) {
    if (width < 1 || height < 1) return nullptr;
    qzBitMap* bitmap = NewRecord(BITMAP_COLOR, width, height);
    if (!bitmap) return nullptr;
    bool platform = false;
    if (flags & BMF_VIDEO) {
        // The bitmap is marked as video even when it falls back to platform memory.
        // BMATTR_UNHANDLEDVIDEO reports exactly that case.
        bitmap->video = 1;
        const qzDisplayAdapter* adapter = GetDisplayAdapter();
        if (AdapterOffersVideoBitMaps()) {
            static const qzAdapterTag kNoTags[1] = {{0, 0}};
            if (adapter->AllocVideoBitMap)
                bitmap->handle =
                    adapter->AllocVideoBitMap(width, height, flags, &bitmap->videoPrepared, tags ? tags : kNoTags);
            // The storage is set to video even when AllocVideoBitMap is missing. The handle then
            // stays null, and the record is freed below.
            bitmap->storage = BITMAP_STORAGE_VIDEO;
        } else {
            bitmap->handle = OsAllocBitMap(width, height);
            platform = true;
        }
    } else if (AdapterOwnsBitMaps()) {
        bitmap->handle = AdapterAllocBitMap(BITMAP_COLOR, width, height, 0, nullptr);
        bitmap->storage = BITMAP_STORAGE_ADAPTER;
    } else {
        bitmap->handle = OsAllocBitMap(width, height);
        platform = true;
    }
    // At this point only the record has been allocated, so freeing it alone is enough.
    if (!bitmap->handle) {
        OsFree(bitmap);
        return nullptr;
    }
    // Only platform bitmaps are locked here. DeleteBitMap is used on failure, and not OsFree,
    // because the platform bitmap handle already exists and must be released too.
    if (platform && !OsLockBitMap(static_cast<qzRawBitMap*>(bitmap->handle), 0, &bitmap->videoPrepared)) {
        DeleteBitMap(bitmap);
        return nullptr;
    }
    return bitmap;
}

// A channel record over `memory` or over new memory of height x bytesPerRow bytes.
static qzRawBitMap* NewChannelRecord(int kind, int width, int height, int clear, void* memory, int64_t bytesPerRow) {
    // Rejects any size whose byte count would exceed QZ_MAX_BITMAP_BYTES. It does this by dividing
    // rather than multiplying, so the size_t product taken below cannot go past that limit.
    if (bytesPerRow < 1 || height < 1 || bytesPerRow > QZ_MAX_BITMAP_BYTES / height) return nullptr;
    auto* record = static_cast<qzRawBitMap*>(OsAlloc(sizeof(qzRawBitMap), 1));
    if (!record) return nullptr;
    record->kind = kind;
    record->width = width;
    record->height = height;
    record->bytesPerRow = (int32_t)bytesPerRow;
    // Alpha channels have one byte a pixel. Masks report 0 bytes a pixel, meaning less than one
    // byte.
    record->bytesPerPixel = kind == BITMAP_ALPHA ? 1 : 0;
    record->pixelFormat = kind == BITMAP_ALPHA ? PIXFMT_ALPHA8 : PIXFMT_MASK1;
    if (memory) {
        record->pixels = memory;
        // Memory supplied by the caller stays the caller's: notOwned keeps DeleteBitMap from
        // freeing it.
        record->notOwned = 1;
    } else {
        record->pixels = OsAlloc((size_t)bytesPerRow * (size_t)height, clear);
        if (!record->pixels) {
            OsFree(record);
            return nullptr;
        }
    }
    return record;
}

qzBitMap* CreateAlphaBitMap(int width, int height, int clear, void* memory, int bytesPerRow) {
    if (width < 1 || height < 1) return nullptr;
    qzBitMap* bitmap = NewRecord(BITMAP_ALPHA, width, height);
    if (!bitmap) return nullptr;
    if (AdapterOwnsBitMaps()) {
        // The adapter receives the caller's memory and row bytes as two tags. The last entry stays
        // zero in every case.
        qzAdapterTag tags[3] = {{0, 0}, {0, 0}, {0, 0}};
        if (memory) {
            tags[0] = {2, (intptr_t)memory};
            tags[1] = {3, bytesPerRow};
        }
        bitmap->handle = AdapterAllocBitMap(BITMAP_ALPHA, width, height, clear != 0, tags);
        bitmap->storage = BITMAP_STORAGE_ADAPTER;
    } else {
        // The caller's row bytes are used only together with caller memory. Otherwise the row
        // bytes come from the width.
        int64_t rowBytes = (memory && bytesPerRow > 0) ? bytesPerRow : AlphaBytesPerRow(width);
        bitmap->handle = NewChannelRecord(BITMAP_ALPHA, width, height, clear, memory, rowBytes);
    }
    if (!bitmap->handle) {
        OsFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

qzBitMap* CreateMaskBitMap(const qzBitMap* friendBitmap, int width, int height, int clear, void* memory,
                           int bytesPerRow) {
    if (width < 1 || height < 1) return nullptr;
    qzBitMap* bitmap = NewRecord(BITMAP_MASK, width, height);
    if (!bitmap) return nullptr;
    if (AdapterOwnsBitMaps()) {
        // Holds at most three tags plus a zero entry. Unlike the engine path, row bytes given
        // without memory still reach the adapter.
        qzAdapterTag tags[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
        int n = 0;
        if (friendBitmap) tags[n++] = {QZ_ALLOCBMTAG_FRIEND, (intptr_t)AdapterHandleOf(friendBitmap)};
        if (memory) tags[n++] = {2, (intptr_t)memory};
        if (bytesPerRow > 0) tags[n++] = {3, bytesPerRow};
        bitmap->handle = AdapterAllocBitMap(BITMAP_MASK, width, height, clear != 0, tags);
        bitmap->storage = BITMAP_STORAGE_ADAPTER;
    } else {
        int64_t rowBytes;
        if (memory && bytesPerRow > 0) {
            rowBytes = bytesPerRow;
        } else {
            // A friend narrower than the mask would give rows too short for its width.
            int64_t rowLength = width;
            if (friendBitmap) {
                intptr_t friendRow = QueryBitMapAttr(friendBitmap, BMATTR_ROWLENGTH);
                if (friendRow > rowLength) rowLength = friendRow;
            }
            // The row bytes come from the wider of the mask's width and the friend's row length.
            // For example, a width of 100 with a friend row length of 128 gives
            // MaskBytesPerRow(128).
            rowBytes = MaskBytesPerRow(rowLength);
        }
        bitmap->handle = NewChannelRecord(BITMAP_MASK, width, height, clear, memory, rowBytes);
    }
    if (!bitmap->handle) {
        OsFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Accepts null. It releases the handle the way its storage requires, then frees the record itself.
void DeleteBitMap(qzBitMap* bitmap) {
    if (!bitmap) return;
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    switch (StorageOf(bitmap)) {
    case STORAGE_VIDEO:
        if (adapter && adapter->FreeVideoBitMap) adapter->FreeVideoBitMap(bitmap->handle);
        break;
    case STORAGE_ADAPTER:
        if (adapter && adapter->FreeBitMap) adapter->FreeBitMap(bitmap->handle);
        break;
    case STORAGE_ENGINE:
        if (bitmap->kind == BITMAP_COLOR) {
            OsFreeBitMap(static_cast<qzRawBitMap*>(bitmap->handle));
        } else if (auto* record = static_cast<qzRawBitMap*>(bitmap->handle)) {
            // A channel record frees its pixels only when it allocated them itself.
            if (!record->notOwned) OsFree(record->pixels);
            OsFree(record);
        }
        break;
    }
    OsFree(bitmap);
}

void DeleteAlphaBitMap(qzBitMap* bitmap) { DeleteBitMap(bitmap); }

void DeleteMaskBitMap(qzBitMap* bitmap) { DeleteBitMap(bitmap); }

// Works only once. After the first call, the cached videoPrepared value is returned instead of the
// adapter's answer. A video bitmap whose storage is not video is still marked prepared, and 0 is
// returned.
intptr_t PrepareVideoBitMap(qzBitMap* bitmap) {
    if (!bitmap || !bitmap->video) return 0;
    if (bitmap->videoPrepared) return bitmap->videoPrepared;
    intptr_t answer = 0;
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    if (StorageOf(bitmap) == STORAGE_VIDEO && adapter && adapter->DoVideoBitMapMethod)
        answer = adapter->DoVideoBitMapMethod(bitmap->handle, 1, 1);
    bitmap->videoPrepared = 1;
    return answer;
}

// The lock points straight into the record's memory. noUnlock makes UnlockBitMapPixels a no-op for
// it.
static void FillChannelLock(const qzRawBitMap* record, qzLockInfo* lock) {
    lock->pixels = record->pixels;
    lock->rowLength = record->bytesPerRow;
    lock->width = record->width;
    lock->height = record->height;
    lock->bytesPerPixel = record->kind == BITMAP_ALPHA ? 1 : 0;
    lock->pixelFormat = record->kind == BITMAP_ALPHA ? PIXFMT_ALPHA8 : PIXFMT_MASK1;
    lock->noUnlock = 1;
    lock->success = 1;
}

// success holds the adapter's lock handle, which UnlockBitMapPixels later hands back to
// UnLockBitMap. Only the read-only flag is passed on to the adapter.
static int LockThroughAdapter(const qzBitMap* bitmap, int flags, qzLockInfo* lock) {
    *lock = qzLockInfo{};
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    if (!adapter || !adapter->LockBitMap) return 0;
    intptr_t out[QZ_LOCKBM_WORDS] = {};
    intptr_t handle = adapter->LockBitMap(bitmap->handle, flags & LOCKF_READONLY, out, nullptr);
    if (!handle) return 0;
    lock->success = handle;
    lock->pixels = (void*)out[QZ_LOCKBM_PIXELS];
    lock->rowLength = (int32_t)out[QZ_LOCKBM_ROWLENGTH];
    lock->width = (int32_t)out[QZ_LOCKBM_WIDTH];
    lock->height = (int32_t)out[QZ_LOCKBM_HEIGHT];
    if (bitmap->kind == BITMAP_COLOR) {
        lock->pixelFormat = adapter->pixelFormat;
        lock->bytesPerPixel = GetPixelFormatBytes(adapter->pixelFormat);
    } else {
        lock->pixelFormat = bitmap->kind == BITMAP_ALPHA ? PIXFMT_ALPHA8 : PIXFMT_MASK1;
        lock->bytesPerPixel = bitmap->kind == BITMAP_ALPHA ? 1 : 0;
    }
    return 1;
}

// The lock is cleared first, so any failure leaves success at 0, and UnlockBitMapPixels then does
// nothing. With LOCKF_CHANNELRECORD, the argument is a raw record rather than a qzBitMap.
int LockBitMapPixels(const void* bitmap, int flags, qzLockInfo* lock) {
    *lock = qzLockInfo{};
    if (!bitmap) return 0;
    if (flags & LOCKF_CHANNELRECORD) {
        auto* record = static_cast<const qzRawBitMap*>(bitmap);
        if (record->kind == BITMAP_ALPHA || record->kind == BITMAP_MASK) {
            FillChannelLock(record, lock);
            return 1;
        }
        if (record->kind != BITMAP_COLOR || !OsGetBitMapInfo(record, lock)) return 0;
        lock->noUnlock = 1;
        return 1;
    }
    auto* bm = static_cast<const qzBitMap*>(bitmap);
    Storage storage = StorageOf(bm);
    // Video storage is locked through the adapter only when the adapter also owns ordinary
    // bitmaps.
    if (storage == STORAGE_ADAPTER || (storage == STORAGE_VIDEO && AdapterOwnsBitMaps()))
        return LockThroughAdapter(bm, flags, lock);
    if (storage == STORAGE_VIDEO) return 0;  // the adapter's video bitmap has no memory the engine can reach
    switch (bm->kind) {
    case BITMAP_ALPHA:
    case BITMAP_MASK:
        if (!bm->handle) return 0;
        FillChannelLock(static_cast<const qzRawBitMap*>(bm->handle), lock);
        return 1;
    case BITMAP_COLOR:
        if (!OsGetBitMapInfo(static_cast<const qzRawBitMap*>(bm->handle), lock)) return 0;
        lock->noUnlock = 1;  // platform memory: nothing to release
        return 1;
    default: return 0;
    }
}

// Only adapter locks reach the adapter. Channel and platform locks carry noUnlock.
void UnlockBitMapPixels(qzLockInfo* lock) {
    if (!lock->success || lock->noUnlock) return;
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    if (adapter && adapter->UnLockBitMap) adapter->UnLockBitMap(lock->success);
}

void* GetBitMapHandle(const qzBitMap* bitmap) { return bitmap ? bitmap->handle : nullptr; }

void* AdapterHandleOf(const qzBitMap* bitmap) {
    if (!bitmap) return nullptr;
    // For engine storage, the record itself stands in as the handle. QueryRawBitMapAttr reads it
    // back as a qzBitMap when the adapter does not own bitmaps.
    return StorageOf(bitmap) == STORAGE_ENGINE ? const_cast<qzBitMap*>(bitmap) : bitmap->handle;
}

intptr_t QueryRawBitMapAttr(void* handle, int attr) {
    if (AdapterOwnsBitMaps()) {
        const qzDisplayAdapter* adapter = GetDisplayAdapter();
        return adapter->GetBitMapAttr ? adapter->GetBitMapAttr(handle, attr, nullptr) : 0;
    }
    // Otherwise the handle is an engine record (AdapterHandleOf).
    auto* bitmap = static_cast<const qzBitMap*>(handle);
    if (!bitmap) return 0;
    // An engine record answers only the width and height. Every other attribute gives 0.
    if (attr == 0) return bitmap->width;
    if (attr == 1) return bitmap->height;
    return 0;
}

// Pixel pointer of an adapter-owned bitmap from a lock / unlock pair.
static intptr_t AdapterPixelPointer(const qzBitMap* bitmap) {
    // Takes a read-only lock and releases it at once, keeping only the pixel pointer. It returns 0
    // when the lock fails.
    qzLockInfo lock;
    if (!LockThroughAdapter(bitmap, LOCKF_READONLY, &lock)) return 0;
    intptr_t pixels = (intptr_t)lock.pixels;
    UnlockBitMapPixels(&lock);
    return pixels;
}

static intptr_t AskDisplay(const qzBitMap* bitmap, int attr) {
    // An installed query answers for every bitmap, including null. Without one, only engine colour
    // bitmaps are answered, by the platform.
    if (qzDisplayAttrQuery query = gDisplayAttrQuery.load()) return query(bitmap, attr);
    if (bitmap && bitmap->kind == BITMAP_COLOR && StorageOf(bitmap) == STORAGE_ENGINE)
        return OsGetBitMapAttr(static_cast<const qzRawBitMap*>(bitmap->handle), attr);
    return 0;
}

intptr_t QueryBitMapAttr(const qzBitMap* bitmap, int attr) {
    // Attributes not listed here go to AskDisplay before any null check. The listed ones are
    // answered from the record's fields, then from the adapter for non-engine storage, then from
    // the engine handle.
    switch (attr) {
    case BMATTR_WIDTH:
    case BMATTR_ALPHABYTESPERROW:
    case BMATTR_MASKBYTESPERROW:
    case BMATTR_ALPHAPIXELS:
    case BMATTR_MASKPIXELS:
    case BMATTR_ROWLENGTH:
    case BMATTR_HEIGHT:
    case BMATTR_VIDEO:
    case BMATTR_VIDEOPREPARED:
    case BMATTR_HANDLE:
    case BMATTR_PIXELFORMAT:
    case BMATTR_UNHANDLEDVIDEO: break;
    default: return AskDisplay(bitmap, attr);
    }
    if (!bitmap) return 0;
    switch (attr) {
    case BMATTR_WIDTH: return bitmap->width;
    case BMATTR_HEIGHT: return bitmap->height;
    case BMATTR_VIDEO: return bitmap->video;
    case BMATTR_VIDEOPREPARED: return bitmap->videoPrepared;
    case BMATTR_HANDLE: return (intptr_t)bitmap->handle;
    // This is true for a bitmap asked for as video that fell back to platform memory in
    // CreateBitMap.
    case BMATTR_UNHANDLEDVIDEO: return bitmap->video && StorageOf(bitmap) != STORAGE_VIDEO;
    default: break;
    }
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    Storage storage = StorageOf(bitmap);
    if (storage != STORAGE_ENGINE) {
        if (!adapter) return 0;
        switch (attr) {
        case BMATTR_ALPHABYTESPERROW:
        case BMATTR_MASKBYTESPERROW:
            // Both bytes-per-row attributes come from the same adapter attribute. BMATTR_ROWLENGTH
            // below divides that value by the adapter's bytes per pixel: 2560 bytes at 4 bytes a
            // pixel gives 1280.
            return adapter->GetBitMapAttr ? adapter->GetBitMapAttr(bitmap->handle, 2, nullptr) : 0;
        case BMATTR_ALPHAPIXELS:
        case BMATTR_MASKPIXELS: return AdapterPixelPointer(bitmap);
        case BMATTR_ROWLENGTH: {
            int bytes = GetPixelFormatBytes(adapter->pixelFormat);
            if (!bytes || !adapter->GetBitMapAttr) return 0;
            return adapter->GetBitMapAttr(bitmap->handle, 2, nullptr) / bytes;
        }
        case BMATTR_PIXELFORMAT: return adapter->pixelFormat;
        default: return 0;
        }
    }
    // For every kind of bitmap, including colour bitmaps held in platform memory, the handle is
    // read as a qzRawBitMap.
    auto* record = static_cast<const qzRawBitMap*>(bitmap->handle);
    if (!record) return 0;
    switch (attr) {
    case BMATTR_ALPHABYTESPERROW:
    case BMATTR_MASKBYTESPERROW: return record->bytesPerRow;
    case BMATTR_ALPHAPIXELS:
    case BMATTR_MASKPIXELS: return (intptr_t)record->pixels;
    case BMATTR_ROWLENGTH:
        // Alpha channels and masks have one byte (or less) a pixel: their row length is their
        // bytes per row, as their lock reports it.
        return record->bytesPerPixel > 1 ? record->bytesPerRow / record->bytesPerPixel : record->bytesPerRow;
    case BMATTR_PIXELFORMAT: return record->pixelFormat;
    default: return 0;
    }
}
