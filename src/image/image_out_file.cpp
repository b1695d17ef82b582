/*
 * Writes an image file under a temporary name and then commits it by closing and renaming it over
 * the target, or aborts by closing and deleting it. OpenImageOutFile comes first, then commit or
 * abort; the destructor aborts whatever is still open.
 */
#include "image/image_out_file.h"

#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "platform/chunk_name.h"
#include "platform/os_dir.h"
#include "platform/os_file.h"
#include "platform/vfs.h"

int OpenImageOutFile(const char* name, qzImageOutFile* out) {
    out->file = nullptr;
    out->tempName.clear();
    out->finalName.clear();
    // Chunk names and empty names are refused; an empty tempName here means the file is written in
    // place under finalName.
    if (name && *name && !IsChunkName(name) && OsCreateSiblingTempFile(name, &out->tempName, &out->finalName)) {
        const std::string& writeName = out->tempName.empty() ? out->finalName : out->tempName;
        out->file = VfsOpen(writeName.c_str(), QZ_VFS_WRITE, "inbuilt");
        if (out->file) return 0;
        // Removes the temporary file so that a failed open leaves nothing behind.
        if (!out->tempName.empty()) OsDeleteFile(out->tempName.c_str());
        out->tempName.clear();
    }
    SetErrorArgString(name);
    return ERR_WRITEFILE;
}

int CommitImageOutFile(qzImageOutFile* out, const char* name) {
    int closed = VfsClose(out->file);
    out->file = nullptr;
    int rc = 0;
    // VfsClose reports success as 1; after a failed close the rename is skipped.
    if (closed != 1) {
        rc = ERR_WRITE;
    } else if (!out->tempName.empty() && OsRename(out->tempName.c_str(), out->finalName.c_str()) != 1) {
        SetErrorArgString(name);
        rc = ERR_WRITEFILE;
    }
    // On any failure the temporary file is deleted and the target keeps its old contents.
    if (rc && !out->tempName.empty()) OsDeleteFile(out->tempName.c_str());
    out->tempName.clear();
    return rc;
}

void AbortImageOutFile(qzImageOutFile* out) {
    if (out->file) VfsClose(out->file);
    out->file = nullptr;
    if (!out->tempName.empty()) OsDeleteFile(out->tempName.c_str());
    out->tempName.clear();
}

qzImageOutFile::~qzImageOutFile() {
    // A destructor must not throw, so a bad_alloc escaping the cleanup is caught here.
    try {
        AbortImageOutFile(this);
    } catch (const std::bad_alloc&) {
    }
}
