/*
 * Converts file names between bytes and QString so that bytes which are not valid UTF-8 survive
 * the trip. file_name_text decodes what utf8_length accepts and turns each refused byte into a
 * lone surrogate, which file_name_bytes turns back into that byte. chosen_file_bytes handles paths
 * in which Qt has already put U+FFFD for such bytes, by searching the folders for the real name.
 */
#include "ondivar/ui/file_name.h"

#include <QFile>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>

namespace ondivar::ui {
namespace {

// Added to the byte itself: 0xE9 becomes U+DCE9. Bytes below 0x80 always decode, so they never get
// here.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the UTF-8 sequence at p[0..n), or 0 when it is not one.
std::size_t utf8_length(const unsigned char* p, std::size_t n, char32_t& cp) {
    // Needs n of at least 1; the caller's loop sees to that.
    const unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    // 0xC0 and 0xC1 are left out, as they could only begin an overlong form. For C3 A9, cp starts
    // as 3 and ends as 0xE9.
    if (c >= 0xc2 && c <= 0xdf) len = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) len = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) len = 4, cp = c & 0x07;
    else return 0;
    if (len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3f);
    }
    // Refuses overlong forms, values past U+10FFFF and encoded surrogates. The last matter for the
    // way back: ED B3 A9 would decode to U+DCE9, the same text as the single byte E9.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// The one entry of `folder` whose name Qt shows as `shown`, or empty.
std::string entry_shown_as(const std::string& folder, const QString& shown) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (QFile::decodeName(entry->d_name) == shown) {
            found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(listing);
    // Different names can look alike once decoded: the single bytes E8 and E9 both show as U+FFFD.
    // With more than one match nothing is chosen.
    return matches == 1 ? found : std::string();
}

}  // namespace

QString file_name_text(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_length(p + i, bytes.size() - i, cp);
        if (len == 0) {
            text += QChar(static_cast<char16_t>(kEscapeBase + p[i]));
            // Only one byte is skipped, so a valid sequence right after it is still recognised.
            ++i;
            continue;
        }
        const char32_t one[] = {cp};
        text += QString::fromUcs4(one, 1);
        i += len;
    }
    return text;
}

std::string file_name_bytes(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
    const auto n = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = u[i];
        // Pairs have to be tested before escaped bytes, since the second half of a pair can lie in
        // the same range: U+1F4A9 is D83D DCA9, and DCA9 alone would become the byte A9.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += static_cast<char>(c - kEscapeBase);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Other lone surrogates stand for no byte and have no UTF-8 form.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::string chosen_file_bytes(const QString& chosen) {
    std::string bytes = file_name_bytes(chosen);
    // A name may really contain U+FFFD, so a path that exists as written is taken as it is.
    if (!chosen.contains(QChar(0xFFFD)) || exists(bytes)) return bytes;
    // Part by part: a part Qt showed with U+FFFD is looked up in the folder found so far.
    std::string path;
    const QStringList parts = chosen.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) path += '/';
        const QString& part = parts[i];
        std::string part_bytes = file_name_bytes(part);
        if (part.contains(QChar(0xFFFD)) && !exists(path + part_bytes)) {
            const std::string folder = i > 0 ? path : std::string();
            // Without a single match, as for a file yet to be created, the part keeps its U+FFFD.
            if (std::string entry = entry_shown_as(folder, part); !entry.empty()) part_bytes = std::move(entry);
        }
        path += part_bytes;
    }
    return path;
}

}  // namespace ondivar::ui
