// Small text and file helpers the update library's units share.
#pragma once

#include <cstdint>
#include <string>

namespace dw::update {

std::wstring UpperText(std::wstring text);
std::wstring LowerText(std::wstring text);
// The part after the last "\", and the part before it (empty when there is no "\").
std::wstring FileNameOf(const std::wstring& path);
std::wstring FolderOf(const std::wstring& path);

bool PathExists(const std::wstring& path);
// 0 when the file cannot be read.
uint64_t FileSizeOf(const std::wstring& path);
// The whole file; empty when it is missing, empty, unreadable or larger than maxBytes.
std::string ReadFileBytes(const std::wstring& path, size_t maxBytes);
// Creates or replaces the file with exactly these bytes.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

}  // namespace dw::update
