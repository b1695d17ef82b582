// Packed files through zlib: default level, window 15, memory level 8, 16384-byte buffers.
#include "platform/packfile.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <zlib.h>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "platform/chunk_name.h"
#include "platform/os_dir.h"
#include "platform/os_file.h"
#include "platform/vfs.h"

const char qzPackMagic[4] = {'Q', 'Z', 'P', 'K'};
// The fourth byte is a NUL, so this is no terminated string; it is only ever compared or written
// as four bytes.
const char qzPackedAppletMagic[4] = {'Q', 'Z', 'Z', '\0'};

namespace {

// Both the input and output blocks are this size; a read that returns fewer bytes while the file
// is not at its end counts as a read error.
constexpr size_t kChunk = 16384;

// A destination written beside its final name and renamed over it on success (or in place, where
// it is a device or a pipe or no file can be made beside it).
struct qzReplacement {
    // This is empty when the destination is written in place, and it is cleared again after a
    // successful rename, so the destructor then deletes nothing.
    std::string temporary;
    std::string finalName;
    // Commit sets this to null after closing, so the destructor never closes the file twice.
    qzVfsFile* file = nullptr;

    // Opens the temporary file; false (with the error argument set) when it cannot be made.
    bool Open(const char* target) {
        // The conditions stop at the first failure. When only VfsOpen fails, the temporary file
        // may already exist and is deleted below.
        if (!target || !*target || IsChunkName(target) || !OsCreateSiblingTempFile(target, &temporary, &finalName) ||
            !(file = VfsOpen(temporary.empty() ? finalName.c_str() : temporary.c_str(), QZ_VFS_WRITE, "inbuilt"))) {
            SetErrorArgString(target ? target : "");
            if (!temporary.empty()) OsDeleteFile(temporary.c_str());
            temporary.clear();
            return false;
        }
        return true;
    }
    // Closes and renames over the target; returns 0, ERR_WRITE or ERR_WRITEFILE.
    int Commit(const char* target) {
        // The rename is skipped after a failed close, so the final name keeps its old contents and
        // the destructor removes the temporary file.
        int rc = VfsClose(file) == 1 ? 0 : ERR_WRITE;
        file = nullptr;
        if (!rc && !temporary.empty() && OsRename(temporary.c_str(), finalName.c_str()) != 1) {
            SetErrorArgString(target);
            rc = ERR_WRITEFILE;
        }
        if (!rc) temporary.clear();
        return rc;
    }
    // This runs on every early return of the callers, leaving an uncommitted target untouched.
    ~qzReplacement() {
        if (file) VfsClose(file);
        if (!temporary.empty()) OsDeleteFile(temporary.c_str());
    }
};

struct qzVfsCloser {
    qzVfsFile* file = nullptr;
    ~qzVfsCloser() {
        if (file) VfsClose(file);
    }
};

}  // namespace

// Z_BUF_ERROR and any unlisted code fall through to ERR_UNKNOWN.
int MapZlibError(int zlibResult) {
    switch (zlibResult) {
    case Z_VERSION_ERROR: return ERR_ZLIBVERSION;
    case Z_MEM_ERROR: return ERR_MEM;
    case Z_DATA_ERROR:
    case Z_NEED_DICT: return ERR_ZLIBDATA;
    case Z_STREAM_ERROR: return ERR_ZLIBSTREAM;
    case Z_ERRNO: return ERR_ZLIBIO;
    default: return ERR_UNKNOWN;
    }
}

int CompressFileContainer(const char magic[4], const char* source, const char* destination, uint64_t* outSize,
                          bool (*stop)()) {
    // The nothrow allocation turns an out-of-memory failure into ERR_MEM instead of an exception.
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kChunk]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kChunk]);
    if (!in || !out) return ERR_MEM;
    qzVfsCloser src;
    src.file = VfsOpen(source, QZ_VFS_READ | QZ_VFS_ADAPTERS, "default");
    if (!src.file) {
        SetErrorArgString(source ? source : "");
        return ERR_READFILE;
    }
    qzReplacement dst;
    if (!dst.Open(destination)) return ERR_WRITEFILE;
    const uint8_t header[8] = {(uint8_t)magic[0], (uint8_t)magic[1], (uint8_t)magic[2], (uint8_t)magic[3], 0, 0, 0, 0};
    // Returning here destroys dst, which deletes the half-written temporary file.
    if (VfsWrite(dst.file, header, 8) != 8) return ERR_WRITE;

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    int ret = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) return MapZlibError(ret);
    int rc = 0;
    int flush = Z_NO_FLUSH;
    // The count starts at 8 to include the header, so 1000 compressed bytes report 1008.
    uint64_t written = 8;
    do {
        if (stop && stop()) {
            rc = ERR_USERABORT;
            break;
        }
        size_t got = VfsRead(src.file, in.get(), kChunk);
        bool atEnd = VfsEof(src.file) != 0;
        // A short read is accepted only at end of file. A 40000-byte source reads 16384, 16384 and
        // 7232 bytes, and the last block goes in with Z_FINISH.
        if (got < kChunk && !atEnd) {
            rc = ERR_READ;
            break;
        }
        flush = atEnd ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = in.get();
        zs.avail_in = (uInt)got;
        // Deflate is called again while it fills the whole output block; a pass that leaves room
        // has taken all the input.
        do {
            zs.next_out = out.get();
            zs.avail_out = (uInt)kChunk;
            deflate(&zs, flush);
            size_t have = kChunk - zs.avail_out;
            if (VfsWrite(dst.file, out.get(), have) != have) {
                rc = ERR_WRITE;
                break;
            }
            written += have;
        } while (zs.avail_out == 0);
    } while (!rc && flush != Z_FINISH);
    // The stream is released on every path after a successful init, including abort and write
    // errors.
    deflateEnd(&zs);
    if (rc) return rc;
    // Only a complete run reaches Commit, so an aborted pack never replaces the destination.
    if ((rc = dst.Commit(destination))) return rc;
    if (outSize) *outSize = written;
    return 0;
}

int DecompressFileContainer(const char magic[4], const char* source, const char* destination, int64_t offset,
                            uint64_t* outSize, uint64_t* outConsumed, uint8_t* buffer, size_t bufferSize,
                            bool (*stop)()) {
    // The outputs are zeroed first, so returns before the stream is read leave them at 0.
    if (outSize) *outSize = 0;
    if (outConsumed) *outConsumed = 0;
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kChunk]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kChunk]);
    if (!in || !out) return ERR_MEM;
    qzVfsCloser src;
    src.file = VfsOpen(source, QZ_VFS_READ | QZ_VFS_ADAPTERS | QZ_VFS_SEEKEMU, "default");
    if (!src.file) {
        SetErrorArgString(source ? source : "");
        return ERR_READFILE;
    }
    // A negative offset is refused before any seek is tried.
    if (offset < 0 || VfsSeek(src.file, offset, QZ_VFS_SEEK_BEGINNING) < 0) return ERR_READ;
    uint8_t head[4];
    if (VfsRead(src.file, head, 4) < 4) return ERR_READ;
    if (std::memcmp(head, magic, 4) != 0) return ERR_PAKFORMAT;
    // The word behind the magic is not used. It is read rather than skipped, since a pipe cannot
    // seek; a file that ends inside it simply has no stream.
    VfsRead(src.file, head, 4);

    qzReplacement dst;
    // With a buffer, no destination file is opened; dst stays empty and its destructor does
    // nothing.
    if (!buffer && !dst.Open(destination)) return ERR_WRITEFILE;

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Window bits 15 expects the zlib header and trailer that CompressFileContainer writes.
    int ret = inflateInit2(&zs, 15);
    if (ret != Z_OK) return MapZlibError(ret);
    int rc = 0;
    bool complete = false;
    uint64_t produced = 0;
    ret = Z_OK;
    while (!rc && !complete && ret != Z_STREAM_END) {
        if (stop && stop()) {
            rc = ERR_USERABORT;
            break;
        }
        size_t got = VfsRead(src.file, in.get(), kChunk);
        if (got < kChunk && !VfsEof(src.file)) {
            rc = ERR_READ;
            break;
        }
        // The input ran out at end of file without Z_STREAM_END; complete stays false and this
        // becomes ERR_ZLIBDATA below.
        if (got == 0) break;
        zs.next_in = in.get();
        zs.avail_in = (uInt)got;
        do {
            zs.next_out = out.get();
            zs.avail_out = (uInt)kChunk;
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
                rc = MapZlibError(ret);
                break;
            }
            size_t have = kChunk - zs.avail_out;
            if (buffer) {
                // For example, bufferSize 20000 with 16384 bytes already copied leaves 3616 bytes
                // of room, so that pass ends complete. A bufferSize of 0 completes at the first
                // pass.
                size_t room = bufferSize - (size_t)produced;
                size_t take = have < room ? have : room;
                std::memcpy(buffer + produced, out.get(), take);
                produced += take;
                if (produced == bufferSize) {
                    complete = true;
                    break;
                }
            } else {
                if (VfsWrite(dst.file, out.get(), have) != have) {
                    rc = ERR_WRITE;
                    break;
                }
                produced += have;
            }
        } while (zs.avail_out == 0);
    }
    if (ret == Z_STREAM_END) complete = true;
    // total_in counts only the bytes inflate used, not the rest of the last block read. A 500-byte
    // stream thus reports 508 even when more data follows it in the file.
    if (outConsumed) *outConsumed = (uint64_t)zs.total_in + 8;
    inflateEnd(&zs);
    if (!rc && !complete) rc = ERR_ZLIBDATA;
    // Only a file destination is committed, and only after a complete stream.
    if (!rc && !buffer) rc = dst.Commit(destination);
    if (rc) return rc;
    if (outSize) *outSize = produced;
    return 0;
}
