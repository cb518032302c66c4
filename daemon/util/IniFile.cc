#include "daemon/util/IniFile.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "xlogger/xlogger.h"

namespace {

const int kMaxFileSize = 16384;
const int kMaxValueSize = 4096;
const int kMaxIntSize = 32;

bool newline(char c) { return c == '\n' || c == '\r'; }
bool end_of_string(char c) { return c == '\0'; }
bool left_barce(char c) { return c == '['; }
bool right_brace(char c) { return c == ']'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

enum class LoadResult { kLoaded, kMissing, kFailed };

// Reads the text (up to a 0xFF byte or the end) into `buf`, terminated.
LoadResult load_ini_file(const char* file, char* buf, int* file_size) {
    *file_size = 0;
    buf[0] = '\0';
    FILE* in = fopen(file, "rb");
    if (in == nullptr) return errno == ENOENT ? LoadResult::kMissing : LoadResult::kFailed;
    int i = 0;
    int c;
    while ((c = fgetc(in)) != EOF && c != 0xFF) {
        buf[i++] = static_cast<char>(c);
        if (i >= kMaxFileSize) {
            fclose(in);
            buf[0] = '\0';
            xerror2("Wardsvcd", "ini file %0 is too large to read: %1 bytes or more", file, kMaxFileSize);
            return LoadResult::kFailed;
        }
    }
    fclose(in);
    buf[i] = '\0';
    *file_size = i;
    return LoadResult::kLoaded;
}

// A section header is a "[" at the start of a line with a "]" later on the
// same line. A "[" line without one is no header: taking the rest of the text
// as its name would hide every later header.
bool is_header(const char* p, int i) {
    if (!((i == 0 || newline(p[i - 1])) && left_barce(p[i]))) return false;
    for (++i; !newline(p[i]) && !end_of_string(p[i]); ++i) {
        if (right_brace(p[i])) return true;
    }
    return false;
}

bool NameIs(const std::string& name, const char* text, int length) {
    return static_cast<int>(name.size()) == length && memcmp(name.data(), text, length) == 0;
}

// Finds `key` in `section`. The section positions are those of the last
// matching header (its name start and its body start), -1 when none matched;
// the key and value positions are those of the key line found.
bool parse_file(const std::string& section, const std::string& key, const char* p, int* sec_s, int* sec_e,
                int* key_s, int* key_e, int* value_s, int* value_e) {
    *sec_s = *sec_e = *key_s = *key_e = *value_s = *value_e = -1;
    int i = 0;
    while (!end_of_string(p[i])) {
        if (!is_header(p, i)) {
            ++i;
            continue;
        }
        const int name_start = i + 1;
        do {
            ++i;
        } while (!right_brace(p[i]));
        if (!NameIs(section, p + name_start, i - name_start)) continue;

        if (!end_of_string(p[i])) ++i;  // the "]"
        while (is_blank(p[i])) ++i;
        *sec_s = name_start;
        *sec_e = i;
        while (!end_of_string(p[i]) && !is_header(p, i)) {
            const int line_start = i;
            while (!newline(p[i]) && !end_of_string(p[i])) ++i;
            // A comment, an empty line, or a line starting with "=" holds no key.
            if (i > line_start && p[line_start] != ';' && p[line_start] != '=') {
                for (int j = line_start + 1; j < i; ++j) {
                    if (p[j] == '=' && NameIs(key, p + line_start, j - line_start)) {
                        *key_s = line_start;
                        *key_e = j - 1;
                        *value_s = j + 1;
                        *value_e = i;
                        return true;
                    }
                }
            }
            if (!end_of_string(p[i])) ++i;
        }
    }
    return false;
}

void CopyCut(char* value, int size, const char* text, int length) {
    if (length > size - 1) length = size - 1;
    memcpy(value, text, length);
    value[length] = '\0';
}

bool read_profile_string(const std::string& section, const std::string& key, char* value, int size,
                         const char* default_value, const std::string& file) {
    std::vector<char> buf(kMaxFileSize, '\0');
    int file_size = 0;
    int sec_s, sec_e, key_s, key_e, value_s, value_e;
    if (!section.empty() && !key.empty() &&
        load_ini_file(file.c_str(), buf.data(), &file_size) == LoadResult::kLoaded &&
        parse_file(section, key, buf.data(), &sec_s, &sec_e, &key_s, &key_e, &value_s, &value_e)) {
        CopyCut(value, size, buf.data() + value_s, value_e - value_s);
        return true;
    }
    if (default_value != nullptr) CopyCut(value, size, default_value, strlen(default_value));
    return false;
}

int read_profile_int(const std::string& section, const std::string& key, int default_value,
                     const std::string& file) {
    char value[kMaxIntSize] = {0};
    if (!read_profile_string(section, key, value, sizeof(value), nullptr, file)) return default_value;
    return static_cast<int>(strtol(value, nullptr, 10));  // what atoi does, without its overflow
}

bool write_profile_string(const std::string& section, const std::string& key, const std::string& value,
                          const std::string& file) {
    if (section.empty() || key.empty() || file.empty()) return false;
    std::vector<char> buf(kMaxFileSize, '\0');
    int file_size = 0;
    // Only a missing file counts as empty: rewriting one we could not read would lose it.
    if (load_ini_file(file.c_str(), buf.data(), &file_size) == LoadResult::kFailed) return false;
    const std::string old(buf.data(), file_size);

    int sec_s, sec_e, key_s, key_e, value_s, value_e;
    std::string text;
    if (parse_file(section, key, buf.data(), &sec_s, &sec_e, &key_s, &key_e, &value_s, &value_e)) {
        text = old.substr(0, value_s) + value + old.substr(value_e);
    } else if (sec_s != -1) {
        text = old.substr(0, sec_e) + key + "=" + value + "\n" + old.substr(sec_e);
    } else if (old.empty()) {
        text = "[" + section + "]\n" + key + "=" + value + "\n";
    } else {
        text = old + "\n[" + section + "]\n" + key + "=" + value + "\n";
    }
    if (text.size() >= static_cast<size_t>(kMaxFileSize)) return false;

    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && written;
}

}  // namespace

IniFile::IniFile(const std::string& fileName) : m_fileName(fileName) {}

IniFile::~IniFile() {}

std::string IniFile::readStr(const std::string& key, const std::string& defaultValue) const {
    char value[kMaxValueSize] = {0};
    read_profile_string(m_section, key, value, sizeof(value), defaultValue.c_str(), m_fileName);
    return value;
}

int IniFile::readInt(const std::string& key, int defaultValue) const {
    return read_profile_int(m_section, key, defaultValue, m_fileName);
}

bool IniFile::write(const std::string& key, const std::string& value) const {
    return write_profile_string(m_section, key, value, m_fileName);
}

bool IniFile::write(const std::string& key, int value) const { return write(key, std::to_string(value)); }
