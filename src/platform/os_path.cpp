// Conversion of paths between the engine's ISO 8859-1 text and the file system's UTF-8.
#include "platform/os_path.h"

#include <sys/stat.h>

#include <cstring>

#include "base/charset.h"
#include "platform/chunk_name.h"

namespace {

// Whether text[begin, end) is valid UTF-8; *beyondLatin1 tells whether a character above 0xFF
// occurs and *nonAscii whether any byte has its top bit set.
bool ScanUtf8(std::string_view text, size_t begin, size_t end, bool* beyondLatin1) {
    *beyondLatin1 = false;
    // Decoding is given only text up to end, so a sequence that would run past the component
    // counts as invalid rather than borrowing bytes beyond it.
    for (size_t i = begin; i < end;) {
        uint32_t cp;
        size_t len = DecodeUtf8Char(text.substr(0, end), i, &cp);
        if (len == 0) return false;
        if (cp > 0xFF) *beyondLatin1 = true;
        i += len;
    }
    return true;
}

// Where a conversion writes: a string that grows, or a caller's buffer whose overflow is noted.
struct StringOut {
    std::string* text;
    // Every byte is appended; there is no limit on growth.
    void Put(char c) { *text += c; }
};

struct BufferOut {
    char* buffer;
    size_t size, length = 0;
    bool overflow = false;
    // A byte is stored only while one byte of room stays free for the terminator the caller
    // writes; after the first refusal every later byte is dropped too, and overflow stays set.
    void Put(char c) {
        if (length + 1 < size)
            buffer[length++] = c;
        else
            overflow = true;
    }
};

// The file-system form of text (after the separator rule) through out.Put.
template <class Out>
void ToFileSystem(std::string_view text, Out& out) {
    // Each component between '/' separators is judged on its own; the loop condition admits an
    // empty text or a trailing '/' as one empty component.
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find('/', begin);
        if (end == std::string_view::npos) end = text.size();
        bool beyond;
        const bool keep = ScanUtf8(text, begin, end, &beyond) && beyond;
        for (size_t i = begin; i < end; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // For example, the component "\xE9" is not valid UTF-8, so its byte becomes C3 A9;
            // "\xC3\xA9" is valid but decodes to 0xE9, within Latin-1, so each of its bytes is
            // converted again, giving C3 83 C2 A9.
            if (keep || c < 0x80) {
                out.Put(static_cast<char>(c));
            } else {
                out.Put(static_cast<char>(0xC0 | (c >> 6)));
                out.Put(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        if (end == text.size()) break;
        out.Put('/');
        begin = end + 1;
    }
}

bool Exists(const char* fsPath) {
    struct stat st;
    // lstat, so a symbolic link counts as existing even when its target does not.
    return lstat(fsPath, &st) == 0;
}

}  // namespace

const char* OsConvertPath(const char* path, char* buffer) {
    size_t len = strnlen(path, QZ_PATH_MAX);
    // A path this long is handed back unchanged and buffer is left unwritten.
    if (len >= QZ_PATH_MAX) return path;
    std::memcpy(buffer, path, len + 1);
    if (IsChunkName(path)) return buffer;
    for (size_t i = 0; i < len; ++i)
        if (buffer[i] == '\\') buffer[i] = '/';
    return buffer;
}

bool MacPathToFileSystem(const char* path, std::string* out) {
    if (!path) return false;
    char ruled[QZ_PATH_MAX];
    const std::string_view text = OsConvertPath(path, ruled);
    std::string result;
    // Each input byte yields at most two output bytes.
    result.reserve(text.size() * 2);
    StringOut sink{&result};
    ToFileSystem(text, sink);
    *out = std::move(result);
    return true;
}

bool OsExistingFileSystemPath(const char* path, std::string* out) {
    std::string converted;
    if (!MacPathToFileSystem(path, &converted)) return false;
    char ruled[QZ_PATH_MAX];
    const char* raw = OsConvertPath(path, ruled);
    // The raw bytes are tried only when they differ from the converted form, which saves a second
    // lookup for plain ASCII paths.
    if (!Exists(converted.c_str()) && converted != raw && Exists(raw)) {
        *out = raw;
        return true;
    }
    *out = std::move(converted);
    return true;
}

bool OsExistingFileSystemPath(const char* path, char* buffer, size_t size) {
    if (!path || size == 0) return false;
    char ruled[QZ_PATH_MAX];
    const char* raw = OsConvertPath(path, ruled);
    BufferOut sink{buffer, size};
    ToFileSystem(raw, sink);
    if (sink.overflow) return false;
    buffer[sink.length] = '\0';
    // Falling back to the raw bytes also needs them to fit, terminator included; otherwise the
    // call fails.
    if (!Exists(buffer) && std::strcmp(buffer, raw) != 0 && Exists(raw)) {
        const size_t length = std::strlen(raw);
        if (length >= size) return false;
        std::memcpy(buffer, raw, length + 1);
    }
    return true;
}

std::string FileSystemToEnginePath(const std::string& fsPath) {
    std::string result;
    result.reserve(fsPath.size());
    FileSystemToEnginePath(fsPath, &result);
    return result;
}

void FileSystemToEnginePath(std::string_view fsPath, std::string* out) {
    out->clear();
    size_t begin = 0;
    while (begin <= fsPath.size()) {
        size_t end = fsPath.find('/', begin);
        if (end == std::string_view::npos) end = fsPath.size();
        bool beyond;
        // A component whose characters all lie within Latin-1 decodes to code points of at most
        // 0xFF, each stored as one byte: "\xC3\xA9" becomes the single byte E9.
        if (ScanUtf8(fsPath, begin, end, &beyond) && !beyond) {
            for (size_t i = begin; i < end;) {
                uint32_t cp = 0;
                i += DecodeUtf8Char(fsPath.substr(0, end), i, &cp);
                *out += static_cast<char>(cp);
            }
        } else {
            // An invalid component, or one holding a character above 0xFF, is copied byte for
            // byte, which ToFileSystem passes back unchanged.
            out->append(fsPath.substr(begin, end - begin));
        }
        if (end == fsPath.size()) break;
        *out += '/';
        begin = end + 1;
    }
}

void CopyPathOut(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    // At most size - 1 bytes are copied, leaving room for the terminator.
    size_t len = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), len);
    buffer[len] = '\0';
}
