#pragma once
// File names between the system's bytes and Qt's text. On Linux a name is bytes, not
// always UTF-8; Qt's own conversion turns every byte it cannot decode into U+FFFD, and
// the file written would then be another than the one named. Here such a byte stands
// for itself as a lone surrogate, U+DC80 to U+DCFF, so that a name goes back to the
// file system byte for byte (it shows as a replacement character).
#include <QString>
#include <string>
#include <string_view>

namespace ondivar::ui {

QString file_name_text(std::string_view bytes);
std::string file_name_bytes(const QString& text);

// A path the file dialog gave. The dialog lists folders through Qt's lossy conversion,
// so a file chosen there whose name is not UTF-8 comes back with U+FFFD in place of
// its bytes: such a part of the path is matched against its folder's entries, and
// the one entry it can only mean gives its bytes.
std::string chosen_file_bytes(const QString& chosen);

}  // namespace ondivar::ui
