// File paths as the probe, the tests and the benchmark hold them: UTF-8
// text. On Windows each path becomes UTF-16 where it is handed to the
// system, so that any path the file system allows works (a user folder in
// Greek or Chinese, whatever the ANSI code page); elsewhere the bytes go to
// the system as they are. C headers only.
#ifndef VELMORAX_PROBE_UTF8_PATH_H
#define VELMORAX_PROBE_UTF8_PATH_H

#include <stdio.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace velmorax_probe {

#if defined(_WIN32)
// The UTF-16 form of a UTF-8 path; empty if the text is not UTF-8 or longer
// than the longest path Windows takes.
struct WidePath {
  explicit WidePath(const char *path) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, text, MAX_CHARS) == 0) {
      text[0] = L'\0';
    }
  }
  static constexpr int MAX_CHARS = 32768;
  wchar_t text[MAX_CHARS];
};
#endif

// fopen for reading a binary file named by a UTF-8 path.
inline FILE *open_for_reading(const char *path) {
#if defined(_WIN32)
  return _wfopen(WidePath(path).text, L"rb");
#else
  return fopen(path, "rb");
#endif
}

// Whether path names a folder.
inline bool is_folder(const char *path) {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(WidePath(path).text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat s;
  return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
#endif
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_UTF8_PATH_H
